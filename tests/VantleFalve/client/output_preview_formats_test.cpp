// Output preview images: the format comes from the bytes' signature, only the
// accepted formats decode, and no other image format plugin is loaded to find
// out (it would stay loaded, with its libraries, for the life of the program).
// A process of its own: encoding pictures here would load those plugins.
#include "VantleFalve/client/OutputPreview.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace vantle;

namespace {

// 6 x 4 pictures written by another encoder.
const QByteArray png = QByteArray::fromHex(
        "89504e470d0a1a0a0000000d494844520000000600000004010300000097cadc000000000467414d410000b18f0bfc61"
        "05000000206348524d00007a26000080840000fa00000080e8000075300000ea6000003a98000017709cba513c000000"
        "06504c54450000ffffffff7bdc992c00000001624b474401ff022dde0000000774494d4507ea0c11051f325518d24a00"
        "00000b4944415408d76360800000000800012f20dd310000002574455874646174653a63726561746500323032362d31"
        "322d31375430353a33313a35302b30303a3030360e82bb0000002574455874646174653a6d6f6469667900323032362d"
        "31322d31375430353a33313a35302b30303a303047533a070000000049454e44ae426082");
const QByteArray jpeg = QByteArray::fromHex(
        "ffd8ffe000104a46494600010100000100010000ffdb0043000302020202020302020203030303040604040404040806"
        "06050609080a0a090809090a0c0f0c0a0b0e0b09090d110d0e0f101011100a0c12131210130f101010ffdb0043010303"
        "0304030408040408100b090b101010101010101010101010101010101010101010101010101010101010101010101010"
        "1010101010101010101010101010ffc00011080004000603011100021101031101ffc400140001000000000000000000"
        "00000000000009ffc40014100100000000000000000000000000000000ffc40015010101000000000000000000000000"
        "00000609ffc40014110100000000000000000000000000000000ffda000c03010002110311003f003dd54c1dffd9");
const QByteArray webp = QByteArray::fromHex(
        "524946463800000057454250565038202c0000009001009d012a0600040002003425a00274ba00039800fef9936fff90"
        "1fff901fff901fff203fe2177b203000");

} // namespace

TEST(OutputPreviewFormats, AcceptedFormatsDecodeByTheirSignatureAndNoOtherPluginLoads)
{
    for (const QByteArray& bytes : {png, jpeg, webp}) {
        EXPECT_EQ(outputpreview::decodeImage(bytes).size(), QSize(6, 4)) << bytes.left(4).toHex().constData();
        EXPECT_TRUE(outputpreview::decodeImage(bytes.left(bytes.size() / 2)).isNull());
    }
    // Other formats are refused, as are bytes that only start like one.
    EXPECT_TRUE(outputpreview::decodeImage(QByteArray("BM") + QByteArray(60, '\0')).isNull());
    EXPECT_TRUE(outputpreview::decodeImage(QByteArray("RIFF\0\0\0\0WAVEfmt ", 16)).isNull());
    EXPECT_TRUE(outputpreview::decodeImage({}).isNull());

    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    for (const char* plugin : {"libqgif", "libqico", "libqtiff", "libqsvg", "libqtga", "libqwbmp", "libqicns", "libqmng"})
        EXPECT_FALSE(mapped.contains(plugin)) << plugin;
}
