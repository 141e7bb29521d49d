// Output previews: identifiers, statuses, content types, size limits and the
// image checks, against a real HTTP server on 127.0.0.1.

#include "api_test_support.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

using namespace vantle;
using namespace vantle::test;

namespace {

using R = TestHttpServer::Response;
using PreviewResult = std::expected<ActivityOutputPreview, ActivityOutputError>;

// Turns the callback API into a blocking call. The result type is spelled out because await cannot
// deduce it from a generic lambda. If no answer arrives within await's default 15000 ms it throws,
// which fails the test.
PreviewResult fetch(ApiHarness& h, const QString& id)
{
    return await<PreviewResult>([&](auto cb) { h.client().fetchActivityOutput(id, cb); });
}

// Reduces success and failure alike to one string, so a table row needs a single expected value.
// Text is cut to 20 characters, so expected texts must stay within that: "line one\nline two" has
// 17.
QString describe(const PreviewResult& r)
{
    if (!r)
        return r.error().errorDescription();
    return r->isText() ? QStringLiteral("text:") + r->text().left(20)
                       : QStringLiteral("image:%1x%2").arg(r->image().width()).arg(r->image().height());
}

QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Bitwise CRC-32 in the reflected form that PNG chunks use, needed to re-seal a header after its
// fields change.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (char ch : data) {
        // The cast matters where char is signed: a byte such as 0x89 would otherwise be
        // sign-extended and flip the upper 24 bits too.
        crc ^= quint8(ch);
        // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial
        // is applied just when a 1 bit is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header declares other dimensions than it holds.
QByteArray pngDeclaring(quint32 w, quint32 h)
{
    QByteArray png = pngBytes(2, 2);
    // Signature (8), length (4), "IHDR" (4), width, height, ...; CRC after 13 data bytes.
    qToBigEndian(w, png.data() + 16);
    qToBigEndian(h, png.data() + 20);
    // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12, so both
    // dimensions must be written first. It is stored at 16 + 13 = 29.
    qToBigEndian(crc32(png.mid(12, 4 + 13)), png.data() + 29);
    return png;
}

} // namespace

TEST(OutputPreviewIds, AcceptedAndRefusedIdentifiers)
{
    // 128 characters is the longest accepted length and 129 is refused. The non-ASCII letter and
    // the Arabic-Indic digits are refused as well, so a Unicode-aware letter or digit test would
    // not do.
    const QString accepted[] = {"a1B2", QString(128, 'x'), "0"};
    const QString refused[] = {"", QString(129, 'x'), "abc-123", "abc_1", "a b", QString::fromUtf8("\u00c4b"),
                               QString::fromUtf8("\u0661\u0662"), "a/../b", "a%20"};
    for (const QString& id : accepted)
        EXPECT_TRUE(outputpreview::isValidAssetId(id)) << id.toStdString();
    for (const QString& id : refused)
        EXPECT_FALSE(outputpreview::isValidAssetId(id)) << id.toStdString();

    ApiHarness h;
    // The route would answer any identifier with 200, so a refusal below can come only from the
    // client.
    h.server.route("GET", "/api/asset-file", R::text(200, "hello"));
    for (const QString& id : refused) {
        const auto r = fetch(h, id);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().errorDescription(), "Unexpected response from server: Invalid output ID");
    }
    // Keeps the event loop running briefly so that a late connection would still be counted. The
    // zero check has to precede the valid fetch, which does connect.
    QTest::qWait(20);
    EXPECT_EQ(h.server.connectionCount(), 0);

    EXPECT_EQ(describe(fetch(h, "a1B2")), "text:hello");
    ASSERT_EQ(h.server.requests().size(), 1);
    EXPECT_EQ(h.server.requests().at(0).query, "id=a1B2");
    // The harness writes the token file with a trailing newline, which must not reach the header.
    EXPECT_EQ(h.server.requests().at(0).header("X-Vantle-Token"), "secret-token");
}

TEST(OutputPreviewFetch, StatusesAndContentTypes)
{
    const QByteArray png = pngBytes(3, 2);
    struct Case {
        int status;
        QByteArray contentType; // empty: no header
        QByteArray body;
        QString expected;
    };
    const QString cannot = "Unexpected response from server: This output type cannot be previewed in Activity";
    const QString noImage = "Unexpected response from server: Image preview unavailable";
    // Three failures are kept apart: a 200 with an unsupported type or undecodable text, a 200
    // with a supported image type whose bytes do not decode, and a status other than 200,
    // including 204 and 206. Text is read as UTF-8 even when the header names another charset.
    const QList<Case> cases = {
        {200, "text/plain", "line one\nline two", "text:line one\nline two"},
        {200, "Text/Plain; charset=ISO-8859-1", "gr\xc3\xbc\xc3\x9f", QString::fromUtf8("text:gr\u00fc\u00df")},
        {200, "text/plain", "\xff\xfe bad", cannot},
        {200, "text/plain", "", "text:"},
        {200, "image/png", png, "image:3x2"},
        {200, "IMAGE/PNG", png, "image:3x2"},
        {200, "image/png", "not an image", noImage},
        {200, "image/jpeg", "", noImage},
        {200, "image/gif", png, cannot},
        {200, "image/jpg", png, cannot},
        {200, "application/pdf", "%PDF-1.4", cannot},
        {200, "", "plain", cannot},
        {204, "text/plain", "", "Output preview unavailable"},
        {206, "text/plain", "part", "Output preview unavailable"},
        {404, "application/json", R"({"error":"gone"})", "Output preview unavailable"},
        {500, "text/plain", "boom", "Output preview unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((QString::number(c.status) + " " + c.contentType).toStdString());
        ApiHarness h;
        R response = R::text(c.status, c.body, c.contentType);
        h.server.route("GET", "/api/asset-file", response);
        const auto r = fetch(h, "abc");
        EXPECT_EQ(describe(r), c.expected);
        if (!r && c.status != 200) {
            EXPECT_EQ(r.error().apiError()->status(), c.status);
        }
    }
}

TEST(OutputPreviewFetch, SizeLimits)
{
    const QString cannot = "Unexpected response from server: This output type cannot be previewed in Activity";
    const QString noImage = "Unexpected response from server: Image preview unavailable";
    ApiHarness h;
    // Each call registers the same path again, so the fetch that follows must see the latest
    // response.
    auto serve = [&](const QByteArray& type, qint64 bytes, bool omitLength) {
        R r = R::text(200, {}, type);
        r.streamBytes = bytes;
        r.streamFill = 'a';
        r.omitLength = omitLength;
        h.server.route("GET", "/api/asset-file", r);
    };
    serve("text/plain", 1'000'000, false);
    auto r = fetch(h, "t1");
    ASSERT_TRUE(r);
    // The limit is inclusive: exactly 1,000,000 bytes pass and one more is refused. The fill is
    // ASCII, so bytes and characters count the same.
    EXPECT_EQ(r->text().size(), 1'000'000);
    serve("text/plain", 1'000'001, false);
    EXPECT_EQ(describe(fetch(h, "t2")), cannot);
    serve("text/plain", 1'000'001, true);
    EXPECT_EQ(describe(fetch(h, "t3")), cannot);
    serve("image/png", 20'000'001, false);
    EXPECT_EQ(describe(fetch(h, "i1")), noImage);
    serve("image/png", 20'000'001, true);
    EXPECT_EQ(describe(fetch(h, "i2")), noImage);
}

TEST(OutputPreviewFetch, DeclaredImageSizeIsCheckedBeforeDecoding)
{
    EXPECT_FALSE(outputpreview::decodeImage(pngBytes(4, 4)).isNull());
    EXPECT_TRUE(outputpreview::decodeImage(pngDeclaring(100000, 100000)).isNull());
    // 16000 x 16000 is 256,000,000 pixels, or about 1 GB at four bytes each, though the file holds
    // only a 2x2 image.
    EXPECT_TRUE(outputpreview::decodeImage(pngDeclaring(16000, 16000)).isNull()); // too many pixels

    ApiHarness h;
    h.server.route("GET", "/api/asset-file", R::text(200, pngDeclaring(60000, 60000), "image/png"));
    EXPECT_EQ(describe(fetch(h, "big")), "Unexpected response from server: Image preview unavailable");
}

TEST(OutputPreviewFetch, ServerDownGivesTheTransportErrorAndStartsNothing)
{
    ApiHarness h; // its launcher fails the test when called
    // Puts a start script where the client's automatic start would find one, so that a launch
    // attempt would reach the failing launcher.
    QDir().mkpath(h.home.filePath("Projects/vantle"));
    QFile script(h.home.filePath("Projects/vantle/start.py"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    h.server.stop();
    const auto r = fetch(h, "abc");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().isTransport());
    EXPECT_FALSE(r.error().errorDescription().startsWith("Can't reach"));
    EXPECT_FALSE(r.error().errorDescription().isEmpty());

    h.removeToken();
    // The same client is used again with the server still down. Getting TokenMissing instead of a
    // transport error shows that the token is looked up anew for this request, before the
    // connection matters.
    const auto noToken = fetch(h, "abc");
    ASSERT_FALSE(noToken);
    EXPECT_EQ(noToken.error().apiError()->kind(), VantleAPIError::Kind::TokenMissing);
}
