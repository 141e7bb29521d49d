// The palette's reference reader: reads one reference file (text, PDF page
// text, text in an image) and prints its excerpt or the reason it cannot be
// read as one JSON object. The palette runs it as a child process per file,
// so that a file that takes too long, or a reading the user no longer needs,
// can be stopped at once.
#include "palette/routes/ProjectContext.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return vantle::palette::ProjectContext::readerMain(arguments);
}
