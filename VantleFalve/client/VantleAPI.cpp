#include "VantleFalve/client/VantleAPI.h"

#include "VantleFalve/client/BodyText.h"
#include "VantleFalve/client/ForwardingPage.h"
#include "VantleFalve/client/JsonDecode.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QScopeGuard>
#include <QTimer>

#include <cstring>

// Info is the lowest level shown by default, so the debug line about starting the server stays
// silent until logging rules enable it.
Q_LOGGING_CATEGORY(lcClient, "vantle.client", QtInfoMsg)

namespace vantle {

namespace {

// readToken asks for one byte more than this, which is how it tells a file of exactly 65536 bytes
// from a longer one.
constexpr qint64 kMaxTokenBytes = 64 * 1024;
// Counted in UTF-16 units before the ellipsis is added, so a shortened text is 401 long.
constexpr qsizetype kMaxLogText = 400;

// One log line per failed call, unless it failed the same way last time
// (the caller decides). The texts never hold the token: it is sent in a
// header only, and no error text is built from it.
QString logText(const QString& description)
{
    // Control characters become spaces, so a line break inside an error cannot split the log entry
    // in two.
    QString text = description;
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    // The repeat check compares the shortened text, so two failures that differ only after 400
    // characters count as the same one.
    if (text.size() > kMaxLogText)
        text = text.left(kMaxLogText) + QChar(0x2026);
    return text;
}

// Kept as text so that the default goes through the same parser as a configured port.
const QString kDefaultPort = QStringLiteral("4329");

// Accepts decimal digits only, with a value from 1 to 65535. A sign, a space or any other
// character gives no port, while leading zeros are allowed: "0004329" is 4329.
std::optional<quint16> parsePort(const QString& text)
{
    // The length limit bounds the number of leading zeros; the range itself is checked digit by
    // digit below.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
        // Cannot overflow: value is at most 65535 before this step, so the result is at most
        // 655359. For "65536" the last step gives 6553 * 10 + 6 = 65536, which the next check
        // refuses.
        value = value * 10 + (c.unicode() - u'0');
        if (value > 65535)
            return std::nullopt;
    }
    // Catches "0", "000" and the like, which pass the digit loop.
    if (value == 0)
        return std::nullopt;
    return quint16(value);
}

// A decoder message that begins with ": " has nothing in front of the colon, so those two
// characters are dropped before the text is made readable.
QString decodingText(QString message)
{
    if (message.startsWith(QLatin1String(": ")))
        message.remove(0, 2);
    return readableText(message);
}

// Qt keeps at most this much of an answer that has not been read yet: past
// a body's cap, nothing more is taken from the connection.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// Redirects are not followed, so a 3xx answer reaches this test and counts as a failure.
bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// Errors of the network layer itself, as opposed to an HTTP status that Qt
// also reports as an error code.
bool isTransportError(QNetworkReply::NetworkError code)
{
    const int c = int(code);
    // 1-99: the connection itself; a broken response is a protocol failure.
    // (An HTTP 400 arrives as ProtocolInvalidOperationError: a status, not this.)
    return (c >= 1 && c <= 99) || code == QNetworkReply::ProtocolFailure
        || code == QNetworkReply::ProtocolUnknownError;
}

// With these two codes no connection was made, so the request cannot have had an effect. A
// time-out or a closed connection gives no such proof. withAutoStart relies on this difference
// before it repeats a call that changes something.
bool neverReachedServer(QNetworkReply::NetworkError code)
{
    return code == QNetworkReply::ConnectionRefusedError || code == QNetworkReply::HostNotFoundError;
}

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A request body that can be read once only. Qt's HTTP layer silently sends a
// request again when the connection closes before any answer arrives; for a
// hand-off or an approval that could duplicate it. With a body that cannot be
// rewound, Qt reports the failure instead of sending it twice.
class OneShotBody final : public QIODevice {
public:
    // The device is opened here because Qt reads the upload from a device that is already open.
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // Refusing to rewind is what keeps Qt from sending the body a second time.
    bool reset() override { return false; }
    // QIODevice may already have pulled bytes into its own buffer, which m_pos counts as read.
    // Adding the base class's count keeps those bytes visible until they are consumed.
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        // Copies what is left, up to max. A body of 5 bytes read with max 3 gives 3, then 2, then
        // -1.
        const qint64 n = std::min(max, qint64(m_data.size()) - m_pos);
        // -1 marks the end of the data; 0 is returned when nothing was asked for while bytes
        // remain.
        if (n <= 0)
            return m_pos >= m_data.size() ? -1 : 0;
        std::memcpy(out, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// Configuration

VantleAPI::Environment VantleAPI::Environment::fromProcess()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    Environment e;
    // An unset variable stays absent, but one set to nothing is stored as empty text. An empty
    // VANTLE_PORT is therefore an invalid port and does not fall back to 4329.
    if (env.contains(QStringLiteral("VANTLE_PORT")))
        e.port = env.value(QStringLiteral("VANTLE_PORT"));
    if (env.contains(QStringLiteral("VANTLE_RUNTIME_DIR")))
        e.runtimeDir = env.value(QStringLiteral("VANTLE_RUNTIME_DIR"));
    if (env.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        e.xdgRuntimeDir = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    e.home = QDir::homePath();
    return e;
}

// Returns an empty string when the port is unset or valid, otherwise a sentence to show. It uses
// the same parser as the constructor, so the message and the real behaviour agree.
QString VantleAPI::Environment::portProblem() const
{
    if (!port || parsePort(*port))
        return {};
    // The value comes from the environment and may be long or hold line breaks: it is cut to 40
    // characters and control characters become spaces.
    QString shown = port->left(40);
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return QStringLiteral("VANTLE_PORT is not a port number ('%1'): every call to the VANTLE server fails with "
                          "\"Bad URL\" until it is a number from 1 to 65535 (unset, it is 4329).")
        .arg(shown);
}

// Built on first use, once even if several threads arrive together, and never deleted. As its
// destructor does not run, the cleanup of written pages hangs on aboutToQuit. The application
// object must exist before the first call, or neither the thread move nor that cleanup is set up.
VantleAPI& VantleAPI::shared()
{
    static VantleAPI* instance = [] {
        Options options;
        options.environment = Environment::fromProcess();
        auto* api = new VantleAPI(std::move(options));
        if (auto* app = QCoreApplication::instance()) {
            // The first caller may be on another thread. Queued callbacks, timers and network
            // replies need the application's event loop, and the children created by the
            // constructor move along with the object.
            if (api->thread() != app->thread())
                api->moveToThread(app->thread());
            QObject::connect(app, &QCoreApplication::aboutToQuit, api, [api] {
                for (const QString& page : std::as_const(api->m_pages))
                    QFile::remove(page);
                api->m_pages.clear();
            });
        }
        return api; // lives until the process exits
    }();
    return *instance;
}

VantleAPI::VantleAPI(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    // Clock and launcher can be supplied through the options; the system clock and a detached
    // process are the defaults.
    m_clock = m_options.clock ? m_options.clock : &Clock::system();
    if (!m_options.launcher) {
        m_options.launcher = [](const QString& program, const QStringList& arguments) {
            return launchDetached(program, arguments);
        };
    }

    const Environment& env = m_options.environment;
    // A port that is set but invalid leaves m_port empty instead of using the default. address
    // then returns nothing and requests fail with "Bad URL", as portProblem explains.
    m_port = env.port ? parsePort(*env.port) : parsePort(kDefaultPort);
    // Only an absolute path is taken, since a relative one would depend on the current directory.
    // Anything else, empty text included, falls back to the directory under home.
    if (env.runtimeDir && env.runtimeDir->startsWith(QLatin1Char('/')))
        m_runtimeDir = *env.runtimeDir;
    else
        m_runtimeDir = QDir(env.home).filePath(QStringLiteral(".local/share/vantle"));
    m_tokenPath = QDir(m_runtimeDir).filePath(QStringLiteral("token"));
    m_startScriptPath = QDir(env.home).filePath(QStringLiteral("Projects/vantle/start.py"));

    m_network = new QNetworkAccessManager(this);
    // Requests carry the token and go to the loopback address, so a proxy configured on the system
    // must not see them.
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    m_pool = new QThreadPool(this);
    // One worker means that decodes run one after another, and results are posted back in the
    // order their work was queued.
    m_pool->setMaxThreadCount(1);
}

VantleAPI::~VantleAPI()
{
    // Body decodes still running post their results to this object; once
    // they are done, the pending results are dropped with it.
    m_pool->waitForDone();
    for (const QString& page : std::as_const(m_pages))
        QFile::remove(page);
}

// Called for each request and not cached, so a token replaced by a server restart is picked up by
// the next call. A missing, oversized, blank or undecodable file all give the same answer: no
// token.
std::optional<QString> VantleAPI::readToken() const
{
    const QFileInfo info(m_tokenPath);
    // Opening something other than a regular file, such as a named pipe, could block this thread.
    if (!info.isFile())
        return std::nullopt;
    QFile file(m_tokenPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The extra byte reveals a file over the limit: 65536 bytes pass, 65537 are refused, and a
    // huge file is not read whole.
    const QByteArray bytes = file.read(kMaxTokenBytes + 1);
    if (bytes.size() > kMaxTokenBytes)
        return std::nullopt;
    std::optional<QString> text = utf8Text(bytes);
    if (!text)
        return std::nullopt;
    // A line break at the end of the file is removed here, before the check below, which would
    // refuse it.
    const QString token = text->trimmed();
    if (token.isEmpty())
        return std::nullopt;
    // A header value cannot carry control characters (a line break inside
    // would split the request).
    for (QChar c : token) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    }
    return token;
}

// Builds the URL for a path with an optional query. Text for the query must already be
// percent-encoded: strict mode turns a character that is not allowed there into an invalid URL,
// and thus into no address, instead of quietly correcting it.
std::optional<QUrl> VantleAPI::address(const QString& pathAndQuery) const
{
    if (!m_port)
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(*m_port);
    // Splits at the first question mark: "/api/asset-file?id=a1" has it at index 15, giving the
    // path "/api/asset-file" and the query "id=a1".
    const qsizetype q = pathAndQuery.indexOf(QLatin1Char('?'));
    url.setPath(q < 0 ? pathAndQuery : pathAndQuery.left(q), QUrl::StrictMode);
    if (q >= 0)
        url.setQuery(pathAndQuery.mid(q + 1), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// ---------------------------------------------------------------------------
// Transport

void VantleAPI::later(std::function<void()> fn)
{
    // Queued even on the same thread, so a failure known at once still reaches the caller after
    // its own call has returned, as a network result would. If this object is destroyed first, the
    // function is dropped.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// Takes the final outcome of a call, with no failure meaning success. The call name is the key
// under which repeats are recognised, so two endpoints that fail alike are still logged
// separately.
void VantleAPI::noteOutcome(const char* call, const std::optional<QString>& failure)
{
    const QString name = QString::fromLatin1(call);
    if (!failure) {
        if (m_failures.succeeded(name))
            qCInfo(lcClient).noquote() << name + QStringLiteral(" works again");
        return;
    }
    // The cleaned and shortened text is both compared and logged, so what counts as a repeat is
    // exactly what a reader of the log would see twice.
    const QString text = logText(*failure);
    if (m_failures.failed(name, text))
        qCWarning(lcClient).noquote() << name + QStringLiteral(" failed: ") + text;
}

// Wraps a callback so that the outcome is logged and the result is dropped once its guard has been
// destroyed. The call name is kept as a bare pointer, so it must outlive the request; string
// literals do.
template <class T> VantleAPI::Callback<T> VantleAPI::guarded(Callback<T> done, QObject* guard, const char* call)
{
    QPointer<QObject> alive(guard);
    // Remembered separately because a null QPointer means two things: no guard was given, so
    // deliver, or the guard has died, so do not.
    const bool hasGuard = guard != nullptr;
    return [self = QPointer<VantleAPI>(this), alive, hasGuard, call, done = std::move(done)](Result<T> result) {
        // Logged before the guard is checked: a window that has closed does not hide a failure or
        // a recovery.
        if (self)
            self->noteOutcome(call, result ? std::nullopt : std::optional(result.error().errorDescription()));
        if (!hasGuard || alive)
            done(std::move(result));
    };
}

namespace {
// The facts about one transfer, shared by the signal handlers set up in send. They hold it by
// shared pointer, as send has returned long before the handlers run.
struct TransferState {
    // At most cap bytes, as it came (one piece per read: no copying while a
    // long body grows); for a failed answer past its cap, its start.
    QByteArrayList body;
    bool overLimit = false; // the whole request took longer than its limit
    qint64 counted = 0;     // bytes of body held against the client's budget
    QByteArray contentType;
    int status = 0;
    bool statusKnown = false;
    // Body bytes wanted, as chosen by the caller once status and content type are known; a
    // negative value means none.
    qint64 cap = 0;
    // The body went past its cap or the shared budget. For a success the body is then empty, for a
    // failed answer it holds the start.
    bool overflow = false;
    // The caller wanted no body, so the transfer was ended on purpose after the headers. That
    // still counts as an answer.
    bool stoppedEarly = false;
    // Set when the finished handler first runs, so neither a second signal nor the limit timer can
    // report the request again.
    bool finished = false;
};
} // namespace

// Runs one request and reports it through done from the event loop, not from inside this call. An
// HTTP error status is an answer here, not a failure; a failure means that no complete answer
// came. requireToken decides whether a missing token ends the call before anything is sent.
void VantleAPI::send(const QString& pathAndQuery, const QByteArray& method, const std::optional<QByteArray>& body,
                     std::chrono::milliseconds timeout, bool requireToken, CapFor capFor,
                     std::function<void(Outcome)> done)
{
    const std::optional<QUrl> url = address(pathAndQuery);
    // Marked as not having reached the server and not as a transport failure, since no connection
    // was tried.
    if (!url) {
        later([done] {
            done(std::unexpected(Failure{VantleAPIError::serverUnreachable(QStringLiteral("Bad URL")), false, {}, false}));
        });
        return;
    }
    const std::optional<QString> token = readToken();
    if (!token && requireToken) {
        later([done] { done(std::unexpected(Failure{VantleAPIError::tokenMissing(), false, {}, false})); });
        return;
    }

    QNetworkRequest request(*url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // This limit restarts whenever data moves, so it catches a silent server but not a slow one.
    // The timer further down bounds the whole request.
    request.setTransferTimeout(int(timeout.count()));
    // A fresh loopback connection per request: no POST ever goes out on an
    // idle kept-alive connection that the server may just have closed (which
    // would fail it, as its body cannot be sent twice).
    request.setRawHeader("Connection", "close");
    // Without requireToken the request goes out even when no token could be read; the server probe
    // depends on that.
    if (token)
        request.setRawHeader("X-Vantle-Token", token->toUtf8());
    QNetworkReply* reply = nullptr;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // The body is sequential, so Qt cannot find its size by itself and needs the length stated
        // here.
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        // Without this Qt would first copy the sequential body into a buffer of its own. That
        // buffer can be rewound, which would undo the purpose of OneShotBody.
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto* upload = new OneShotBody(*body);
        reply = m_network->sendCustomRequest(request, method, upload);
        // Qt reads the body while the request runs, so it has to live as long as the reply; as its
        // child it is deleted with it.
        upload->setParent(reply);
    } else {
        reply = m_network->sendCustomRequest(request, method);
    }
    // A bounded buffer: what this thread has not read stays in the
    // connection, however long this thread is busy elsewhere, and an answer
    // past its cap costs no memory while it is being ended. Qt's reading
    // side hears of the size only once the request has started, and a
    // request with a body starts on the next turn of the loop (a size set
    // before is lost: its answer would be read as fast as it comes): so the
    // size is set again right after that start, ahead of any answer.
    reply->setReadBufferSize(kReadBufferBytes);
    QMetaObject::invokeMethod(reply, [reply] { reply->setReadBufferSize(kReadBufferBytes); }, Qt::QueuedConnection);
    auto state = std::make_shared<TransferState>();
    // Whatever the answer does (a body dripping a byte at a time keeps the
    // idle time-out from firing), the request ends at its overall limit.
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    // The flag is set before the abort because abort can emit finished at once, and that handler
    // needs the flag to tell the limit from other cancellations.
    connect(limit, &QTimer::timeout, reply, [reply, state] {
        if (state->finished)
            return;
        state->overLimit = true;
        reply->abort();
    });
    limit->start(m_options.timing.requestLimit);

    // Runs from metaDataChanged or from drain, whichever comes first. statusKnown makes the cap a
    // decision taken once per transfer.
    auto learnHeaders = [reply, state, capFor]() {
        if (state->statusKnown)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        state->statusKnown = true;
        state->status = status.toInt();
        state->contentType = reply->rawHeader("Content-Type");
        state->cap = capFor(state->status, state->contentType);
        // Aborting while Qt is still handing over the headers confuses it:
        // abort from the loop. Nothing more of the body is read meanwhile,
        // and Qt holds no more than the bounded buffer.
        if (state->cap < 0) {
            // The finished handler sees a cancellation code after this abort. This flag tells it
            // that the answer itself was fine.
            state->stoppedEarly = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A failed answer's start is read for its message all the same.
        if (isSuccess(state->status) && length.isValid() && length.toLongLong() > state->cap) {
            // The announced length already exceeds the cap, so a success is given up before its
            // body is read. With a cap of 100, a length of 100 goes on and 101 ends here.
            state->overflow = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    // Every body held while it arrives counts against one budget, so that
    // several endless answers at once cost no more than it.
    auto hold = [this, state](qint64 bytes) {
        // Both sums move together: counted is this transfer's share of m_bodyBytes, so the
        // finished handler can give back exactly what was taken.
        state->counted += bytes;
        m_bodyBytes += bytes;
    };
    // Moves what has arrived from Qt's buffer into state->body, checking limits before anything is
    // added. It does nothing once the transfer was stopped or while the status is unknown.
    auto drain = [this, reply, state, learnHeaders, hold]() {
        if (state->stoppedEarly || state->overflow)
            return;
        learnHeaders();
        if (state->stoppedEarly || state->overflow || !state->statusKnown)
            return;
        const QByteArray chunk = reply->readAll(); // at most the bounded buffer
        // The chunk is tested before it is stored. With a cap of 100, 80 bytes held and a chunk of
        // 30, the sum of 110 ends the transfer. The second test does the same for the bodies of
        // all running transfers together.
        if (state->counted + chunk.size() > state->cap || m_bodyBytes + chunk.size() > m_options.bodyBudget) {
            state->overflow = true;
            // A failed answer keeps its start for its message; a success
            // past its cap is of no use at all.
            if (isSuccess(state->status)) {
                state->body.clear();
                // A negative amount hands the share back to the budget right away and leaves
                // counted at 0, so the release at the end subtracts nothing twice.
                hold(-state->counted);
            } else {
                // Keeps what still fits under the cap: with 80 of 100 held, the first 20 bytes of
                // a chunk of 30. If the budget was what ran out, the whole chunk may fit and is
                // kept.
                const QByteArray start = chunk.first(qBound(qsizetype(0), qsizetype(state->cap - state->counted),
                                                            chunk.size()));
                state->body.append(start);
                hold(start.size());
            }
            // Ended here and now: nothing more of it is read or held.
            reply->abort();
            return;
        }
        if (!chunk.isEmpty())
            state->body.append(chunk);
        hold(chunk.size());
    };

    connect(reply, &QNetworkReply::metaDataChanged, this, learnHeaders);
    connect(reply, &QIODevice::readyRead, this, drain);
    // Turns the end of a transfer into one call of done. The order of the tests matters: the
    // overall limit first, then a usable answer, then a failure without one.
    connect(reply, &QNetworkReply::finished, this, [this, reply, state, drain, done]() {
        if (state->finished)
            return;
        state->finished = true;
        // Deletion is deferred because this runs inside a signal of the reply itself.
        reply->deleteLater();
        // What is read from here on is the answer's last part; the body
        // leaves the budget with this call.
        const auto release = qScopeGuard([this, state] {
            // Runs on each way out of the handler, after done has returned. Without it a finished
            // transfer would go on taking room from later ones.
            m_bodyBytes -= state->counted;
            state->counted = 0;
        });
        const QNetworkReply::NetworkError code = reply->error();
        // Tested before the status, since a request cut off by the limit may already have headers
        // and part of a body. That partial answer is not delivered.
        if (state->overLimit) {
            const QString text = QStringLiteral("The request timed out.");
            done(std::unexpected(Failure{VantleAPIError::serverUnreachable(text), true, text, true}));
            return;
        }
        // The last bytes can still be unread when finished arrives. A status such as 404 also sets
        // an error code, but its body is complete and is read here too.
        if (!state->stoppedEarly && !state->overflow && (code == QNetworkReply::NoError || !isTransportError(code)))
            drain();
        // A status alone is not enough. If the connection broke in the middle of a 200 answer, the
        // body may be cut short, so this test fails and a failure is reported. The two flags come
        // first because an abort made here on purpose also leaves a transport code.
        if (state->statusKnown && (state->stoppedEarly || state->overflow
                                   || code == QNetworkReply::NoError || !isTransportError(code))) {
            // One copy of the whole body, made once.
            QByteArray body = state->body.size() == 1 ? state->body.first() : state->body.join();
            state->body.clear();
            done(HttpAnswer{state->status, std::move(body), state->contentType, state->overflow});
            return;
        }
        if (code == QNetworkReply::NoError) {
            done(std::unexpected(
                Failure{VantleAPIError::serverUnreachable(QStringLiteral("No HTTP response")), true, {}, false}));
            return;
        }
        // A transfer time-out is reported by Qt as a cancellation.
        const QString text = code == QNetworkReply::OperationCanceledError
            ? QStringLiteral("The request timed out.")
            : reply->errorString();
        // The failure is marked as having reached the server unless the code proves otherwise. In
        // doubt a call thus counts as possibly carried out, which keeps a POST from being
        // repeated.
        done(std::unexpected(Failure{VantleAPIError::serverUnreachable(text), !neverReachedServer(code), text, true}));
    });
}

// Picks the message for a failed answer: an error text from the JSON body, then a fixed sentence
// for connection paths, then the readable text of the body. requestBody calls it on the pool
// thread, so it must not touch members that the client's thread changes.
VantleAPIError VantleAPI::httpErrorFor(const QString& path, const HttpAnswer& answer)
{
    // The body is at most errorBodyReadCap bytes (its start, when it was
    // longer); whatever it holds, the message is what a person reads.
    if (!answer.overflow) {
        if (auto value = json::parseBody(answer.body)) {
            // Of several `error` members the last one that is text counts
            // (a message is text; a number or null after it is passed over).
            if (value->isObject()) {
                if (const std::optional<QString> error = lastErrorText(answer.body)) {
                    QJsonObject object = value->toObject();
                    // Replaces whichever error member the parser kept, so that the decoder below
                    // sees the text found in the raw bytes.
                    object.insert(QStringLiteral("error"), *error);
                    *value = object;
                }
            }
            if (auto result = FalveResult::decode(*value); result && result->error)
                return VantleAPIError::http(answer.status, readableText(*result->error));
        }
    } else if (auto error = errorMemberOfCutObject(answer.body)) {
        // A body cut at its cap is not complete JSON and would not parse, so its error member is
        // searched for in the part that was kept.
        return VantleAPIError::http(answer.status, *error);
    }
    static const QStringList claude = {QStringLiteral("/api/claude-connection"),
                                       QStringLiteral("/api/setup-claude-connect"),
                                       QStringLiteral("/api/setup-claude-cancel")};
    static const QStringList grok = {QStringLiteral("/api/grok-connection"), QStringLiteral("/api/setup-grok-connect"),
                                     QStringLiteral("/api/setup-grok-cancel")};
    static const QStringList gemini = {QStringLiteral("/api/gemini-connection"),
                                       QStringLiteral("/api/setup-gemini-connect"),
                                       QStringLiteral("/api/setup-gemini-cancel")};
    // Reached only when the body gave no error text. The comparison is with the exact path handed
    // to requestBody, without a query.
    if (claude.contains(path))
        return VantleAPIError::http(answer.status, QStringLiteral("Claude connection is unavailable. Try again."));
    if (grok.contains(path))
        return VantleAPIError::http(answer.status, QStringLiteral("Grok connection is unavailable. Try again."));
    if (gemini.contains(path))
        return VantleAPIError::http(answer.status, QStringLiteral("Gemini connection is unavailable. Try again."));
    // An error page (a proxy's or a crashed server's) is shown by its text,
    // never as markup; with no text left the generic status line stands.
    return VantleAPIError::http(answer.status, readableText(errorBodyText(answer.contentType, answer.body, answer.overflow)));
}

// Parses and decodes in one step on the pool thread. Broken JSON and JSON of the wrong shape both
// become decoding errors, with the decoder's own text tidied first.
template <class T>
std::expected<T, VantleAPI::Failure> VantleAPI::decodeJsonBody(const QByteArray& body, const Decoder<T>& decode)
{
    const auto value = json::parseBody(body);
    if (!value)
        return std::unexpected(Failure{VantleAPIError::decoding(value.error())});
    auto decoded = decode(*value);
    if (!decoded)
        return std::unexpected(Failure{VantleAPIError::decoding(decodingText(decoded.error()))});
    return std::move(*decoded);
}

template <class T>
void VantleAPI::requestJson(const QString& path, const QByteArray& method, const std::optional<QByteArray>& body,
                            std::optional<std::chrono::milliseconds> timeout, Decoder<T> decode, bool emptyBodyIsOk,
                            std::function<void(std::expected<T, Failure>)> done)
{
    requestBody<T>(
        path, method, body, timeout,
        [decode = std::move(decode)](const QByteArray& answer) { return decodeJsonBody<T>(answer, decode); },
        emptyBodyIsOk, std::move(done));
}

template <class T>
void VantleAPI::requestBody(const QString& path, const QByteArray& method, const std::optional<QByteArray>& body,
                            std::optional<std::chrono::milliseconds> timeout, BodyDecoder<T> decode, bool emptyBodyIsOk,
                            std::function<void(std::expected<T, Failure>)> done)
{
    // Copied into the callback below, which runs after this method has returned.
    const qint64 cap = m_options.jsonBodyCap;
    // A success may fill the JSON cap, while a failed answer is read only as far as its message
    // needs. The token is required, so without one nothing is sent.
    send(path, method, body, timeout.value_or(m_options.timing.requestTimeout), true,
         [cap](int status, const QByteArray&) { return isSuccess(status) ? cap : errorBodyReadCap; },
         [this, path, method, decode, emptyBodyIsOk, done](Outcome outcome) {
             if (!outcome) {
                 // A change sent to a server that may have made it before
                 // the connection went: not a server out of reach.
                 const Failure& failure = outcome.error();
                 // A POST that timed out ends here as an unknown outcome. One that was refused a
                 // connection passes through unchanged, so withAutoStart may still start the
                 // server and send it.
                 if (method != "GET" && failure.isTransport && failure.reachedServer) {
                     done(std::unexpected(Failure{VantleAPIError::outcomeUnknown(), true, failure.transportText, true}));
                     return;
                 }
                 done(std::unexpected(failure));
                 return;
             }
             const HttpAnswer& answer = *outcome;
             if (!isSuccess(answer.status)) {
                 // Reading an error body (JSON, an HTML page) is work too:
                 // off the main thread, as a success's decoding is.
                 m_pool->start([this, path, answer, done]() {
                     Failure failure{httpErrorFor(path, answer)};
                     QMetaObject::invokeMethod(
                         this, [done, failure = std::move(failure)]() { done(std::unexpected(failure)); },
                         Qt::QueuedConnection);
                 });
                 return;
             }
             // Part of a JSON document is of no use, so a success past its cap is reported as an
             // error and not decoded.
             if (answer.overflow) {
                 done(std::unexpected(Failure{VantleAPIError::decoding(QStringLiteral("The response is too large."))}));
                 return;
             }
             // For calls whose success carries no data. A body of nothing but white space counts
             // as empty, and a default value is delivered without using the decoder.
             if (emptyBodyIsOk && answer.body.trimmed().isEmpty()) {
                 done(T{});
                 return;
             }
             // Parsing and decoding a large body (a long activity report) takes
             // a while: off the main thread, the result handed back to it.
             m_pool->start([this, body = answer.body, decode, done]() {
                 // Runs on the worker, so decode must bring its own data and leave the client's
                 // members alone. The bare this pointer stays valid because the destructor waits
                 // for the pool.
                 std::expected<T, Failure> result = decode(body);
                 QMetaObject::invokeMethod(
                     this, [done, result = std::move(result)]() mutable { done(std::move(result)); },
                     Qt::QueuedConnection);
             });
         });
}

// ---------------------------------------------------------------------------
// Automatic start

template <class T>
void VantleAPI::withAutoStart(bool repeatable,
                              std::function<void(std::function<void(std::expected<T, Failure>)>)> attempt,
                              Callback<T> done)
{
    // Makes at most two attempts. The second result is final whatever it is, so a server that
    // keeps failing cannot cause a loop of starts.
    attempt([this, repeatable, attempt, done](std::expected<T, Failure> first) {
        if (first) {
            done(std::move(*first));
            return;
        }
        // Kept so that the original error can be reported if no start is tried.
        const Failure failure = first.error();
        // A repeatable call is sent again after a time-out as well as after a refused connection.
        // One that is not repeatable is sent again only when the first request cannot have
        // arrived.
        const bool startable = failure.error.kind() == VantleAPIError::Kind::ServerUnreachable
            && (repeatable || !failure.reachedServer);
        if (!startable) {
            done(std::unexpected(failure.error));
            return;
        }
        startServerAndWait([attempt, done, failure](StartOutcome started) {
            if (!started) {
                // The start itself failed, which tells the user more than the first connection
                // error, so this error takes its place.
                done(std::unexpected(started.error()));
                return;
            }
            // No launch was made because the last one was too recent. The first error stands and
            // the call is not repeated.
            if (!*started) {
                done(std::unexpected(failure.error));
                return;
            }
            attempt([done](std::expected<T, Failure> second) {
                if (second)
                    done(std::move(*second));
                else
                    done(std::unexpected(second.error().error));
            });
        });
    });
}

// Reports true when the call is worth repeating, false when the back-off prevented a launch, and
// an error when the server could not be started.
void VantleAPI::startServerAndWait(std::function<void(StartOutcome)> done)
{
    // Several calls often find the server down together. The first one launches it; the others
    // wait for the same outcome.
    if (m_starting) {
        m_startWaiters.append(std::move(done));
        return;
    }
    if (!QFileInfo::exists(m_startScriptPath)) {
        const QString path = m_startScriptPath;
        later([done, path] { done(std::unexpected(VantleAPIError::startScriptMissing(path))); });
        return;
    }
    // Monotonic time, so a change of the system clock neither shortens nor extends the back-off.
    const qint64 now = m_clock->monotonicMs();
    // Measured from launch to launch. With a back-off of 10000 ms and a launch at 5000, a call at
    // 14999 is turned away and one at 15000 launches again.
    if (m_lastLaunchMs && now - *m_lastLaunchMs < m_options.timing.startBackoff.count()) {
        // Repeats the error of the last launch while the back-off lasts. It is absent if that
        // launch went through, and then false is reported.
        const std::optional<VantleAPIError> failure = m_lastStartFailure;
        later([done, failure] {
            if (failure)
                done(std::unexpected(*failure));
            else
                done(false);
        });
        return;
    }

    // Set before the launcher runs and cleared in finishStart, so each path from here on must end
    // there or the waiting calls are never answered.
    m_starting = true;
    m_startWaiters.append(std::move(done));
    m_lastLaunchMs = now;
    m_lastStartFailure.reset();
    qCDebug(lcClient).noquote() << "starting the server:" << m_startScriptPath;
    // Going through env finds python3 on the search path. The launcher returns an error text, or
    // nothing if the process was started; that does not yet mean the server answers.
    const std::optional<QString> launchError = m_options.launcher(
        QStringLiteral("/usr/bin/env"), {QStringLiteral("python3"), m_startScriptPath, QStringLiteral("--background")});
    if (launchError) {
        const VantleAPIError error
            = VantleAPIError::serverUnreachable(QStringLiteral("Failed to launch start.py: ") + *launchError);
        m_lastStartFailure = error;
        // m_starting stays set until this queued call runs, so calls made in between join the
        // waiters and get the same error.
        later([this, error] { finishStart(std::unexpected(error)); });
        return;
    }
    probeUntilUp(now + m_options.timing.startWait.count());
}

// Asks whether the server answers, pauses and asks again until it does or the deadline has passed.
// Running out of time is reported as true as well.
void VantleAPI::probeUntilUp(qint64 deadlineMs)
{
    if (m_clock->monotonicMs() >= deadlineMs) {
        // The repeat reports whatever it meets.
        finishStart(true);
        return;
    }
    // The next probe is scheduled after the last one has ended, so probes do not overlap. The wait
    // can therefore run past the deadline by one probe and one pause.
    isServerUp([this, deadlineMs](bool up) {
        if (up) {
            finishStart(true);
            return;
        }
        m_clock->singleShot(m_options.timing.probePause, this, [this, deadlineMs] { probeUntilUp(deadlineMs); });
    });
}

void VantleAPI::finishStart(const StartOutcome& outcome)
{
    m_starting = false;
    // The flag is cleared and the list taken out before any waiter runs. A waiter sends its
    // request again and may bring about another start, which would otherwise append to the list
    // being walked.
    const auto waiters = std::exchange(m_startWaiters, {});
    for (const auto& waiter : waiters)
        waiter(outcome);
}

void VantleAPI::isServerUp(std::function<void(bool)> done, QObject* guard)
{
    QPointer<QObject> alive(guard);
    const bool hasGuard = guard != nullptr;
    // Needs no token and logs no outcome, as a server that is still starting is expected to fail
    // this. The negative cap ends the transfer once the headers are in.
    send(QStringLiteral("/api/falve-targets"), "GET", std::nullopt, m_options.timing.probeTimeout, false,
         [](int, const QByteArray&) { return qint64(-1); },
         [done, alive, hasGuard](Outcome outcome) {
             if (hasGuard && !alive)
                 return;
             // Any HTTP status counts as up, an error status included: the question is whether
             // something answers, not whether it accepts the request.
             done(outcome.has_value());
         });
}

// ---------------------------------------------------------------------------
// Endpoints

void VantleAPI::fetchTargets(Callback<FalveTargetsResponse> done, QObject* guard)
{
    using T = FalveTargetsResponse;
    // Reading can be repeated without harm, so this call is sent again after a start even if the
    // first request may have arrived.
    withAutoStart<T>(
        true,
        [this](std::function<void(std::expected<T, Failure>)> cb) {
            requestJson<T>(QStringLiteral("/api/falve-targets"), "GET", std::nullopt, std::nullopt, &T::decode, false,
                           std::move(cb));
        },
        guarded(std::move(done), guard, "GET /api/falve-targets"));
}

void VantleAPI::postFalve(const QString& projectId, const QString& dest, Callback<FalveResult> done, QObject* guard)
{
    using T = FalveResult;
    const QByteArray body = compactJson(QJsonObject{{QStringLiteral("project_id"), projectId},
                                                    {QStringLiteral("dest"), dest}});
    // Not repeatable: a second send could hand the project off twice. It is sent again only if the
    // first request was refused a connection or found no host.
    withAutoStart<T>(
        false,
        [this, body](std::function<void(std::expected<T, Failure>)> cb) {
            requestJson<T>(QStringLiteral("/api/falve"), "POST", body, std::nullopt, &T::decode, false, std::move(cb));
        },
        guarded(std::move(done), guard, "POST /api/falve"));
}

void VantleAPI::fetchActivityProjects(Callback<QList<FalveProject>> done, QObject* guard)
{
    using T = QList<FalveProject>;
    auto cb = guarded(std::move(done), guard, "GET /api/projects");
    // No automatic start here: a server out of reach is reported at once.
    requestJson<T>(QStringLiteral("/api/projects"), "GET", std::nullopt, std::nullopt, &FalveProject::decodeProjectList,
                   false, [cb](std::expected<T, Failure> r) {
                       if (r)
                           cb(std::move(*r));
                       else
                           cb(std::unexpected(r.error().error));
                   });
}

void VantleAPI::fetchActivity(Callback<ActivityResponse> done, QObject* guard)
{
    // An empty last report has no items, which makes the overload below decode the whole body
    // afresh.
    fetchActivity(ActivityResponse{}, std::move(done), guard);
}

template <class T>
void VantleAPI::fetchActivityBody(std::function<std::expected<T, QString>(const QByteArray&)> read, Callback<T> done,
                                  QObject* guard)
{
    // Shared by the full and the packed form of the report. Both therefore log under one name, and
    // a failure of one followed by a success of the other reads as a recovery.
    auto cb = guarded(std::move(done), guard, "GET /api/activity");
    // The reader works on raw bytes on the pool thread and returns plain text as its error, which
    // is wrapped here into the form requestBody expects.
    const BodyDecoder<T> decode = [read = std::move(read)](const QByteArray& answer) -> std::expected<T, Failure> {
        auto result = read(answer);
        if (!result)
            return std::unexpected(Failure{VantleAPIError::decoding(decodingText(result.error()))});
        return std::move(*result);
    };
    requestBody<T>(QStringLiteral("/api/activity"), "GET", std::nullopt, std::nullopt, decode, false,
                   [cb](std::expected<T, Failure> r) {
                       if (r)
                           cb(std::move(*r));
                       else
                           cb(std::unexpected(r.error().error));
                   });
}

void VantleAPI::fetchActivity(const ActivityResponse& last, Callback<ActivityResponse> done, QObject* guard)
{
    // The report can be long: read straight from the bytes, without a tree.
    // The reader holds its own copy of the last report (it shares the data).
    fetchActivityBody<ActivityResponse>(
        [last](const QByteArray& answer) {
            // With a last report that has items, the decoder is given that report next to the new
            // bytes.
            return last.items.isEmpty() ? ActivityResponse::decodeBody(answer)
                                        : ActivityResponse::decodeBody(answer, last);
        },
        std::move(done), guard);
}

void VantleAPI::fetchPackedActivity(Callback<PackedActivityReport> done, QObject* guard)
{
    fetchActivityBody<PackedActivityReport>(
        [](const QByteArray& answer) { return PackedActivityReport::pack(answer); }, std::move(done), guard);
}

void VantleAPI::approvals(Callback<QList<ApprovalCard>> done, QObject* guard)
{
    using T = QList<ApprovalCard>;
    withAutoStart<T>(
        true,
        [this](std::function<void(std::expected<T, Failure>)> cb) {
            requestJson<T>(
                QStringLiteral("/api/approvals"), "GET", std::nullopt, std::nullopt,
                [](const QJsonValue& value) -> std::expected<T, QString> {
                    // The list is taken out of its wrapper on the worker, so callers deal with the
                    // cards alone.
                    auto response = ApprovalsResponse::decode(value);
                    if (!response)
                        return std::unexpected(response.error());
                    return std::move(response->approvals);
                },
                false, std::move(cb));
        },
        guarded(std::move(done), guard, "GET /api/approvals"));
}

namespace {
// The transport works with a value type for each answer, while callers of a plain action want
// success or an error. This drops the empty value and keeps the error.
VantleAPI::Result<void> dropValue(const std::expected<EmptyResponse, VantleAPIError>& r)
{
    if (!r)
        return std::unexpected(r.error());
    return {};
}
} // namespace

void VantleAPI::approveTask(const QString& id, qint64 expectedAttempt, const QString& expectedUpdatedAt, Done done,
                            QObject* guard)
{
    using T = EmptyResponse;
    const QByteArray body = compactJson(QJsonObject{{QStringLiteral("id"), id},
                                                    {QStringLiteral("expected_attempt"), expectedAttempt},
                                                    {QStringLiteral("expected_updated_at"), expectedUpdatedAt}});
    auto cb = guarded(std::move(done), guard, "POST /api/task-approve");
    // An approval must not be made twice, so it is repeated only when the first request cannot
    // have arrived. An empty answer counts as success.
    withAutoStart<T>(
        false,
        [this, body](std::function<void(std::expected<T, Failure>)> next) {
            requestJson<T>(QStringLiteral("/api/task-approve"), "POST", body, std::nullopt, &T::decode, true,
                           std::move(next));
        },
        [cb](Result<T> r) { cb(dropValue(r)); });
}

void VantleAPI::rejectReviewedTask(const QString& id, const QString& note, qint64 expectedAttempt,
                                   const QString& expectedUpdatedAt, Done done, QObject* guard)
{
    using T = EmptyResponse;
    const QByteArray body = compactJson(QJsonObject{{QStringLiteral("id"), id},
                                                    {QStringLiteral("note"), note},
                                                    {QStringLiteral("expected_attempt"), expectedAttempt},
                                                    {QStringLiteral("expected_updated_at"), expectedUpdatedAt}});
    auto cb = guarded(std::move(done), guard, "POST /api/task-reject-reviewed");
    // Sent once, with no automatic start and no repeat. A connection lost after sending is
    // reported as an unknown outcome.
    requestJson<T>(QStringLiteral("/api/task-reject-reviewed"), "POST", body, std::nullopt, &T::decode, true,
                   [cb](std::expected<T, Failure> r) {
                       if (r) {
                           cb({});
                           return;
                       }
                       const VantleAPIError& error = r.error().error;
                       // A server without this endpoint answers 404. The message says what to do
                       // and that nothing was sent back; it also replaces the server's own text in
                       // the log.
                       if (error.kind() == VantleAPIError::Kind::Http && error.status() == 404) {
                           cb(std::unexpected(VantleAPIError::http(
                               404, QStringLiteral("Update VANTLE before sending changes back. Nothing was sent."))));
                           return;
                       }
                       cb(std::unexpected(error));
                   });
}

void VantleAPI::dismissApprovals(const QList<DecisionNavigation::ApprovalRequest>& items, Done done, QObject* guard)
{
    using T = ApprovalDismissResponse;
    QList<DecisionNavigation::ApprovalRequest> unique;
    QSet<QString> ids;
    // Keeps the first item for each id, in order. The items a, b, a become a, b, so two are sent
    // and the check on the answer compares with 2, not 3.
    for (const auto& item : items) {
        if (ids.contains(item.id))
            continue;
        ids.insert(item.id);
        unique.append(item);
    }
    const QByteArray body = compactJson(DecisionNavigation::dismissalBody(unique));
    auto cb = guarded(std::move(done), guard, "POST /api/approval-dismiss");
    const qint64 sent = unique.size();
    requestJson<T>(QStringLiteral("/api/approval-dismiss"), "POST", body, std::nullopt, &T::decode, false,
                   [cb, sent, ids](std::expected<T, Failure> r) {
                       if (!r) {
                           cb(std::unexpected(r.error().error));
                           return;
                       }
                       const QSet<QString> echoed(r->dismissed_ids.cbegin(), r->dismissed_ids.cend());
                       // Both tests are needed. The set ignores order and repeats, so an echo of
                       // a, a with a count of 2 fails on the set, and the right ids with a wrong
                       // count fail on the count. A partial match is reported as an error as a
                       // whole.
                       if (r->count != sent || echoed != ids) {
                           cb(std::unexpected(VantleAPIError::decoding(
                               QStringLiteral("Dismissal response did not match the selected requests"))));
                           return;
                       }
                       cb({});
                   });
}

namespace {
// These POSTs carry no arguments, but their content type is JSON, so they send an empty object
// instead of no body.
const QByteArray kEmptyObject = QByteArrayLiteral("{}");
}

// Defines one method per connection call. method and path must be string literals: they are joined
// into the log name, whose pointer is kept until the answer arrives. The calls use a time-out of
// their own and do not start the server.
#define VANTLE_CONNECTION_CALL(name, Type, method, path, body)                                                        \
    void VantleAPI::name(Callback<Type> done, QObject* guard)                                                          \
    {                                                                                                                  \
        auto cb = guarded(std::move(done), guard, method " " path);                                                    \
        requestJson<Type>(QStringLiteral(path), method, body, m_options.timing.connectionTimeout, &Type::decode, false, \
                          [cb](std::expected<Type, Failure> r) {                                                       \
                              if (r)                                                                                   \
                                  cb(std::move(*r));                                                                   \
                              else                                                                                     \
                                  cb(std::unexpected(r.error().error));                                                \
                          });                                                                                          \
    }

// The paths are repeated in the lists of httpErrorFor. One changed here alone would lose its fixed
// sentence when the server sends no error text.
VANTLE_CONNECTION_CALL(claudeConnection, ClaudeConnectionStatus, "GET", "/api/claude-connection", std::nullopt)
VANTLE_CONNECTION_CALL(connectClaude, ClaudeConnectionStatus, "POST", "/api/setup-claude-connect", kEmptyObject)
VANTLE_CONNECTION_CALL(cancelClaudeConnection, ClaudeConnectionStatus, "POST", "/api/setup-claude-cancel", kEmptyObject)
VANTLE_CONNECTION_CALL(grokConnection, GrokConnectionStatus, "GET", "/api/grok-connection", std::nullopt)
VANTLE_CONNECTION_CALL(connectGrok, GrokConnectionStatus, "POST", "/api/setup-grok-connect", kEmptyObject)
VANTLE_CONNECTION_CALL(cancelGrokConnection, GrokConnectionStatus, "POST", "/api/setup-grok-cancel", kEmptyObject)
VANTLE_CONNECTION_CALL(geminiConnection, GeminiConnectionStatus, "GET", "/api/gemini-connection", std::nullopt)
VANTLE_CONNECTION_CALL(connectGemini, GeminiConnectionStatus, "POST", "/api/setup-gemini-connect", kEmptyObject)
VANTLE_CONNECTION_CALL(cancelGeminiConnection, GeminiConnectionStatus, "POST", "/api/setup-gemini-cancel",
                       kEmptyObject)

#undef VANTLE_CONNECTION_CALL

// ---------------------------------------------------------------------------
// Output previews

void VantleAPI::fetchActivityOutput(const QString& assetId, OutputCallback done, QObject* guard)
{
    QPointer<QObject> alive(guard);
    const bool hasGuard = guard != nullptr;
    // Does the work of guarded for a callback with another error type: the outcome is logged
    // first, then the guard decides on delivery.
    OutputCallback cb = [self = QPointer<VantleAPI>(this), done = std::move(done), alive, hasGuard](auto result) {
        if (self)
            self->noteOutcome("GET /api/asset-file",
                              result ? std::nullopt : std::optional(result.error().errorDescription()));
        if (!hasGuard || alive)
            done(std::move(result));
    };
    // The id is put into the query as it is, without encoding, so it has to pass this check first.
    if (!outputpreview::isValidAssetId(assetId)) {
        later([cb] {
            cb(std::unexpected(ActivityOutputError::api(VantleAPIError::decoding(QStringLiteral("Invalid output ID")))));
        });
        return;
    }
    send(QStringLiteral("/api/asset-file?id=") + assetId, "GET", std::nullopt, m_options.timing.requestTimeout, true,
         [](int status, const QByteArray& contentType) -> qint64 {
             // Any status but 200 is shown as a fixed message, so its body is not read. This holds
             // for other 2xx answers too.
             if (status != 200)
                 return -1;
             // The cap depends on the kind of content, which is known only once the headers have
             // arrived.
             return outputpreview::bodyCapFor(outputpreview::classifyContentType(contentType));
         },
         [this, cb](Outcome outcome) {
             if (!outcome) {
                 const Failure& f = outcome.error();
                 // Keeps trouble with the connection apart from the rest. A missing token or a bad
                 // port is not marked as transport and arrives as an API error.
                 cb(std::unexpected(f.isTransport ? ActivityOutputError::transport(f.transportText)
                                                  : ActivityOutputError::api(f.error)));
                 return;
             }
             HttpAnswer answer = std::move(*outcome);
             if (answer.status != 200) {
                 cb(std::unexpected(ActivityOutputError::api(
                     VantleAPIError::http(answer.status, QStringLiteral("Output preview unavailable")))));
                 return;
             }
             auto deliver = [cb](std::expected<ActivityOutputPreview, VantleAPIError> r) {
                 if (r)
                     cb(std::move(*r));
                 else
                     cb(std::unexpected(ActivityOutputError::api(r.error())));
             };
             // Anything but an image, and an image past its cap, whose body was dropped, is
             // handled at once on this thread without a trip to the pool.
             if (outputpreview::classifyContentType(answer.contentType) != outputpreview::BodyKind::Image
                 || answer.overflow) {
                 deliver(outputpreview::decodeBody(answer.contentType, answer.body, answer.overflow));
                 return;
             }
             // Decoding an image can take a while: off the main thread.
             m_pool->start([this, answer = std::move(answer), deliver]() {
                 auto result = outputpreview::decodeBody(answer.contentType, answer.body, answer.overflow);
                 QMetaObject::invokeMethod(
                     this, [deliver, result = std::move(result)]() { deliver(result); }, Qt::QueuedConnection);
             });
         });
}

// ---------------------------------------------------------------------------
// Approvals page

std::optional<QUrl> VantleAPI::approvalsPageURL(const std::optional<QString>& taskId) const
{
    // Gives no URL when there is no usable token, since the link carries it.
    const std::optional<QString> token = readToken();
    if (!token)
        return std::nullopt;
    std::optional<QUrl> url = address(QStringLiteral("/approve"));
    if (!url)
        return std::nullopt;
    if (taskId) {
        // The id is encoded in full, so an ampersand in it cannot begin a second parameter: "a&b"
        // becomes "task=a%26b".
        url->setQuery(QStringLiteral("task=") + QString::fromLatin1(QUrl::toPercentEncoding(*taskId)),
                      QUrl::StrictMode);
    }
    // The characters a fragment may hold unencoded stay as they are.
    const QByteArray encoded = QUrl::toPercentEncoding(*token, QByteArrayLiteral("!$&'()*+,;=:@/?"));
    // Browsers do not send the fragment with a request, so the token stays out of the request
    // line. A token "a#b%" becomes "k=a%23b%25".
    url->setFragment(QStringLiteral("k=") + QString::fromLatin1(encoded), QUrl::StrictMode);
    if (!url->isValid())
        return std::nullopt;
    return url;
}

QByteArray VantleAPI::forwardingPage(const QUrl& target) { return ForwardingPage::html(target); }

// Writes a local page that forwards to the approvals page and returns that page's file URL. What
// the caller passes on thus does not itself contain the token. Returns nothing if the target could
// not be built or the page not written.
std::optional<QUrl> VantleAPI::approvalsPageLaunchUrl(const std::optional<QString>& taskId)
{
    const std::optional<QUrl> target = approvalsPageURL(taskId);
    if (!target)
        return std::nullopt;

    const std::optional<QString> written = ForwardingPage::write(*target, m_options.environment.xdgRuntimeDir);
    if (!written)
        return std::nullopt;
    const QString path = *written;
    // Remembered so that the file is also removed if the client goes away or the application quits
    // before the timer below fires.
    m_pages.append(path);
    // The page holds a link with the token, so it stays on disk for a limited time. Whatever opens
    // it must have loaded it by then.
    m_clock->singleShot(m_options.timing.pageLifetime, this, [this, path] {
        QFile::remove(path);
        m_pages.removeAll(path);
    });
    return QUrl::fromLocalFile(path);
}

} // namespace vantle
