// Build-time helper: makes the application icon's larger sizes from the 32×32
// pixel-art original, keeping every pixel a crisp block.
//
//   quillaby_icon_tool png  SOURCE SIZE OUTPUT.png
//   quillaby_icon_tool icns SOURCE OUTPUT.icns

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <array>
#include <cstdint>

namespace {

// Nearest neighbour: at whole multiples of the original size each source
// pixel becomes a square block; any other size repeats some rows and columns.
// The source is square, so the result is `size` pixels high too.
QImage scaledIcon(const QImage &source, int size)
{
    return source.scaledToWidth(size, Qt::FastTransformation);
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void appendBigEndian(QByteArray &bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
}

struct IcnsEntry {
    const char *type;
    int pixels;
};

// The PNG-encoded members of an Apple icon family, from 32 pixels up: every
// one a whole multiple of the original. There is no 16-pixel member on
// purpose: halving pixel art loses strokes, and macOS scales the 32-pixel
// member down itself.
constexpr std::array<IcnsEntry, 9> kIcnsEntries{{
    {"icp5", 32},   // 32×32
    {"ic11", 32},   // 16×16 at 2×
    {"ic12", 64},   // 32×32 at 2×
    {"ic07", 128},  // 128×128
    {"ic13", 256},  // 128×128 at 2×
    {"ic08", 256},  // 256×256
    {"ic14", 512},  // 256×256 at 2×
    {"ic09", 512},  // 512×512
    {"ic10", 1024}, // 512×512 at 2×
}};

QByteArray icnsBytes(const QImage &source)
{
    QByteArray members;
    for (const IcnsEntry &entry : kIcnsEntries) {
        const QByteArray png = pngBytes(scaledIcon(source, entry.pixels));
        members.append(entry.type, 4);
        appendBigEndian(members, std::uint32_t(8 + png.size()));
        members.append(png);
    }
    QByteArray file("icns");
    appendBigEndian(file, std::uint32_t(8 + members.size()));
    return file + members;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int fail(const QString &message)
{
    QTextStream(stderr) << "quillaby_icon_tool: " << message << '\n';
    return 1;
}

int writePng(const QImage &source, const QString &sizeText, const QString &output)
{
    bool ok = false;
    const int size = sizeText.toInt(&ok);
    if (!ok || size < source.width())
        return fail(QStringLiteral("bad size %1").arg(sizeText));
    if (!writeFile(output, pngBytes(scaledIcon(source, size))))
        return fail(QStringLiteral("cannot write %1").arg(output));
    return 0;
}

int writeIcns(const QImage &source, const QString &output)
{
    if (!writeFile(output, icnsBytes(source)))
        return fail(QStringLiteral("cannot write %1").arg(output));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString command = args.value(0);
    if (!((command == QLatin1String("png") && args.size() == 4)
          || (command == QLatin1String("icns") && args.size() == 3)))
        return fail(QStringLiteral("usage: png SOURCE SIZE OUTPUT | icns SOURCE OUTPUT"));

    const QImage source = QImage(args[1]).convertToFormat(QImage::Format_ARGB32);
    if (source.isNull())
        return fail(QStringLiteral("cannot read %1").arg(args[1]));
    if (source.width() != source.height())
        return fail(QStringLiteral("%1 is not square").arg(args[1]));
    if (command == QLatin1String("png"))
        return writePng(source, args[2], args[3]);
    return writeIcns(source, args[2]);
}
