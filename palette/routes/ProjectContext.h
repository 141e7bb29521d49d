#pragma once
// The palette's reader of context: a source description becomes a context
// packet through the context packet script among the app's resources, and a
// reference file chosen by the user becomes a short excerpt (text files, PDF
// page text, text recognised in images). Both block their caller; the
// context page runs them off the main thread.

#include "palette/routes/Inbox.h"
#include "platform/ChildProcess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <expected>
#include <optional>

namespace vantle::palette {

// The script's answer.
struct ContextResult {
    QString packet;
    QString model;                           // suggested route name; empty for none
    std::optional<QStringList> alternatives; // route names offered, in order
    QString reason;
    qint64 edges = 0;
    qint64 links = 0;
    bool project = false;
    bool truncated = false;

    // Strict: one JSON object, every required key of its type. The error
    // text says what was wrong.
    static std::expected<ContextResult, QString> decode(const QByteArray& json);

    friend bool operator==(const ContextResult&, const ContextResult&) = default;
};

namespace ProjectContext {

inline constexpr std::chrono::milliseconds assemblyLimit{20000};
inline constexpr qint64 outputCap = 8 * 1024 * 1024;
inline constexpr qint64 referenceLimit = 25'000'000; // bytes; smaller files only
inline constexpr int pdfPages = 10;
inline constexpr int pdfPageCharacters = 2000;
inline constexpr qint64 textBytes = 16384;
inline constexpr int excerptCharacters = 5100;

QString assemblyFailedText();
QString fileRefusedText();
const QStringList& textExtensions();
// Image types handed to text recognition by the reference panel: the
// formats the recogniser reads.
const QStringList& imageExtensions();

// Where the script and its runtime are.
struct Runtime {
    QString resourceDirectory;  // holds context_packet.py; empty: none
    QStringList pythons;        // tried in order after the resources' own runtime; empty: the system's
    std::chrono::milliseconds limit = assemblyLimit;
};

// The child process of one assembly (for callers that run it themselves, so
// that a superseded one can be ended), and the reading of its end.
std::expected<ProcessSpec, InboxFailure> command(const QVariantMap& source, const Runtime& runtime);
std::expected<ContextResult, InboxFailure> finish(const ProcessResult& result);

// Runs the script to its end (at most the limit, then the process group is
// killed).
std::expected<ContextResult, InboxFailure> assemble(const QVariantMap& source, const Runtime& runtime);

// The excerpt of a reference file, or why it cannot be read. Outcomes
// without text (a PDF without selectable text, an image without readable
// text or without recognition) are explanatory excerpts, not failures.
// In the reader library (vantle_palette_reader, with poppler and tesseract),
// which only the reader program links.
std::expected<QString, InboxFailure> reference(const QString& path);

// Reading references in a child process: PDF and image readers cannot be
// interrupted, so each file is read by the reader program, which a deadline,
// a newer batch or the palette's end can stop at any moment.
inline constexpr std::chrono::milliseconds referenceTimeLimit{15000};
inline constexpr qint64 readerOutputCap = 4 * 1024 * 1024;

struct Reader {
    QString program; // the reader program (vantle-brindel-reader)
    std::chrono::milliseconds limit = referenceTimeLimit;
};

// The reader program's name, and where it is beside a program in dir.
QString readerName();
QString readerBeside(const QString& dir);

// One reference read by the reader program: its command line, and the
// excerpt or the failure from its end. name (the file's name) is what a
// failure of the reading itself (too slow, crashed) is told with.
ProcessSpec referenceCommand(const QString& path, const Reader& reader);
std::expected<QString, InboxFailure> referenceFinish(const QString& name, const ProcessResult& result);

// What the reader program prints for one reference: a JSON object with
// either "excerpt" or "error". Its main is readerMain (in the reader
// library, as reference is).
QByteArray readerAnswer(const std::expected<QString, InboxFailure>& read);
int readerMain(const QStringList& arguments);

// The first count user-perceived characters of a text.
QString firstCharacters(const QString& text, int count);

} // namespace ProjectContext

} // namespace vantle::palette
