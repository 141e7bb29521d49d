#pragma once
// The server client's error: five cases, each with the English text that
// callers show as the failure (errorDescription()).

#include <QString>

namespace vantle {

class VantleAPIError {
public:
    enum class Kind {
        ServerUnreachable,   // message
        StartScriptMissing,  // path
        Http,                // status, message
        Decoding,            // message
        TokenMissing,
        OutcomeUnknown,      // a change the server may have made before the connection went
    };

    static VantleAPIError serverUnreachable(QString message)
    {
        return VantleAPIError(Kind::ServerUnreachable, 0, std::move(message));
    }
    static VantleAPIError startScriptMissing(QString path)
    {
        return VantleAPIError(Kind::StartScriptMissing, 0, std::move(path));
    }
    static VantleAPIError http(int status, QString message)
    {
        return VantleAPIError(Kind::Http, status, std::move(message));
    }
    static VantleAPIError decoding(QString message)
    {
        return VantleAPIError(Kind::Decoding, 0, std::move(message));
    }
    static VantleAPIError tokenMissing() { return VantleAPIError(Kind::TokenMissing, 0, {}); }
    static VantleAPIError outcomeUnknown() { return VantleAPIError(Kind::OutcomeUnknown, 0, {}); }

    Kind kind() const { return m_kind; }
    // The HTTP status of an `Http` error, else 0.
    int status() const { return m_status; }
    // The payload text: the message, or the start script's path.
    const QString& message() const { return m_text; }

    // Whether a text shown to the user (errorDescription()) says that the
    // server could not be reached: not answering, no start script to start
    // it with, or no token because it never ran.
    static bool meansUnreachable(const QString& description)
    {
        return description.startsWith(serverUnreachable({}).errorDescription())
            || description.startsWith(QStringLiteral("start.py not found at "))
            || description == VantleAPIError(Kind::TokenMissing, 0, {}).errorDescription();
    }

    // The text shown to the user.
    QString errorDescription() const
    {
        switch (m_kind) {
        case Kind::ServerUnreachable:
            return QStringLiteral("Can't reach the VANTLE server. ") + m_text;
        case Kind::StartScriptMissing:
            return QStringLiteral("start.py not found at ") + m_text
                + QStringLiteral("; can't auto-start the server.");
        case Kind::Http:
            if (!m_text.isEmpty())
                return m_text;
            return QStringLiteral("Server returned HTTP %1.").arg(m_status);
        case Kind::Decoding:
            return QStringLiteral("Unexpected response from server: ") + m_text;
        case Kind::TokenMissing:
            return QStringLiteral("No token at ~/.local/share/vantle/token. Is the server running?");
        case Kind::OutcomeUnknown:
            return QStringLiteral("The VANTLE server may have received this, but no answer came back, so whether "
                                  "it took effect is unknown. Check its state before trying again.");
        }
        return {};
    }

    friend bool operator==(const VantleAPIError&, const VantleAPIError&) = default;

private:
    VantleAPIError(Kind kind, int status, QString text)
        : m_kind(kind), m_status(status), m_text(std::move(text))
    {
    }

    Kind m_kind;
    int m_status;
    QString m_text;
};

} // namespace vantle
