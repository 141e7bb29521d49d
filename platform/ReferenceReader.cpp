/*
 * Finds a usable reader module among the candidate paths and hands out two function pointers from
 * it. The first call to either getter runs the search, and later calls read the stored result. A
 * file is accepted once its ABI function reports the expected version; otherwise it is unloaded
 * and the next path is tried.
 */
#include "platform/ReferenceReader.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

#include <memory>

Q_LOGGING_CATEGORY(lcReader, "vantle.reader", QtWarningMsg)

namespace vantle {

namespace {

struct Module {
    // Kept for the process (destroying a QLibrary does not unload it), so the
    // entry points stay valid.
    std::unique_ptr<QLibrary> library;
    reader::PdfPagesFunction pdfPages = nullptr;
    reader::RecognizeFunction recognize = nullptr;
};

Module load()
{
    Module module;
    for (const QString& path : ReferenceReader::candidates()) {
        if (!QFileInfo(path).isFile())
            continue;
        auto library = std::make_unique<QLibrary>(path);
        const auto abi = reinterpret_cast<reader::AbiFunction>(library->resolve(reader::abiSymbol));
        if (!abi || abi() != reader::abiVersion) {
            qCWarning(lcReader) << "reference reader not usable:" << path << library->errorString();
            library->unload();
            continue;
        }
        // A symbol the library lacks resolves to null while the module is still accepted, so each
        // entry point needs its own null check.
        module.pdfPages = reinterpret_cast<reader::PdfPagesFunction>(library->resolve(reader::pdfPagesSymbol));
        module.recognize = reinterpret_cast<reader::RecognizeFunction>(library->resolve(reader::recognizeSymbol));
        module.library = std::move(library);
        return module;
    }
    qCWarning(lcReader) << "reference reader module not found in" << ReferenceReader::candidates();
    return module;
}

const Module& module()
{
    // A local static is initialised once even when threads race here. A failed search is kept too,
    // so it is not repeated.
    static const Module loaded = load();
    return loaded;
}

} // namespace

QStringList ReferenceReader::candidates()
{
    const QString name = QStringLiteral(VANTLE_READER_MODULE_NAME);
    // The program's own file, also before an application object exists.
    const QString programDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
    QStringList paths;
    // A program at /opt/app/bin/tool gives /opt/app/bin, hence /opt/app/PlugIns/ as the first
    // place.
    if (!programDir.isEmpty())
        paths << QDir::cleanPath(programDir + QStringLiteral("/../PlugIns/") + name);
    paths << QStringLiteral(VANTLE_READER_BUILD_PATH);
    return paths;
}

reader::PdfPagesFunction ReferenceReader::pdfPages()
{
    return module().pdfPages;
}

reader::RecognizeFunction ReferenceReader::recognize()
{
    return module().recognize;
}

} // namespace vantle
