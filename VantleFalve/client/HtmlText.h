#pragma once

#include <QString>
#include <QStringView>

namespace vantle {

// The readable text of an HTML page (a proxy's or a crashed server's error
// page): comments and script, style and head elements dropped, only the
// body's text when there is a body, tags removed, the usual character
// references decoded and white space collapsed. One pass over the text: the
// time grows with its length alone, whatever the markup.
QString htmlText(QStringView html);

} // namespace vantle
