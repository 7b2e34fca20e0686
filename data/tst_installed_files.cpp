// Looks at what `cmake --install` put into the test prefix: the files that
// tie the desktop's launcher, icon and software centre to the game.

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRgb>
#include <QString>
#include <QTest>
#include <QXmlStreamReader>

namespace {

const QString kPrefix = QStringLiteral(QUILLABY_TEST_PREFIX);
const QString kDataDir = kPrefix + u'/' + QStringLiteral(QUILLABY_DATADIR);
const QString kDesktopEntry =
    kDataDir + QStringLiteral("/applications/org.quillaby.Quillaby.desktop");
const QString kMetainfo = kDataDir + QStringLiteral("/metainfo/org.quillaby.Quillaby.metainfo.xml");

// The value of `key` in the [Desktop Entry] group, or a null string.
QString desktopEntryValue(const QString &key)
{
    QFile file(kDesktopEntry);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'['))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.section(u'=', 0, 0).trimmed() == key)
            return line.section(u'=', 1).trimmed();
    }
    return {};
}

// Transparent pixels match whatever colour they carry.
bool samePixel(QRgb a, QRgb b)
{
    return a == b || (qAlpha(a) == 0 && qAlpha(b) == 0);
}

// The first pixel of `scaled` that is not the source pixel it stands for
// under nearest-neighbour scaling, or (-1, -1).
QPoint firstUncrispPixel(const QImage &source, const QImage &scaled)
{
    for (int y = 0; y < scaled.height(); ++y) {
        for (int x = 0; x < scaled.width(); ++x) {
            const QRgb expected = source.pixel(x * source.width() / scaled.width(),
                                               y * source.height() / scaled.height());
            if (!samePixel(scaled.pixel(x, y), expected))
                return {x, y};
        }
    }
    return {-1, -1};
}

QString newestRelease()
{
    QFile file(kMetainfo);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    // Releases are listed newest first.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"release")
            return xml.attributes().value(QLatin1String("version")).toString();
    }
    return {};
}

} // namespace

class InstalledFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void iconIsTheOriginalScaledCrisply_data();
    void iconIsTheOriginalScaledCrisply();
    void launcherStartsTheInstalledGame();
    void manualPageIsInTheGamesSection();
    void newestReleaseIsThisVersion();
};

void InstalledFilesTest::iconIsTheOriginalScaledCrisply_data()
{
    QTest::addColumn<int>("size");
    // 48 is no whole multiple of 32: some source rows and columns are doubled.
    for (int size : {32, 48, 64, 96, 128, 256, 512})
        QTest::addRow("%dx%d", size, size) << size;
}

void InstalledFilesTest::iconIsTheOriginalScaledCrisply()
{
    QFETCH(int, size);
    const QString icon = desktopEntryValue(QStringLiteral("Icon"));
    QVERIFY2(!icon.isEmpty(), qPrintable(kDesktopEntry));
    const QString path = kDataDir
        + QStringLiteral("/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(icon);
    const QImage scaled = QImage(path).convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!scaled.isNull(), qPrintable(path));
    QCOMPARE(scaled.size(), QSize(size, size));

    const QImage source =
        QImage(QStringLiteral(QUILLABY_ICON_SOURCE)).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(source.size(), QSize(32, 32));
    QCOMPARE(firstUncrispPixel(source, scaled), QPoint(-1, -1));
}

void InstalledFilesTest::launcherStartsTheInstalledGame()
{
    const QString exec = desktopEntryValue(QStringLiteral("Exec"));
    QVERIFY2(!exec.isEmpty(), qPrintable(kDesktopEntry));
    // The installed program by its full path, with no arguments: a desktop
    // need not have the program's folder on its PATH.
    const QString expected =
        kPrefix + u'/' + QStringLiteral(QUILLABY_BINDIR) + QStringLiteral("/quillaby");
    QCOMPARE(exec, expected);
    const QFileInfo program(exec);
    QVERIFY2(program.isFile(), qPrintable(program.filePath()));
    QVERIFY(program.isExecutable());
}

void InstalledFilesTest::manualPageIsInTheGamesSection()
{
    QFile page(kPrefix + u'/' + QStringLiteral(QUILLABY_MANDIR)
               + QStringLiteral("/man6/quillaby.6"));
    QVERIFY2(page.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(page.fileName()));
    const QString header = QString::fromUtf8(page.readLine()).trimmed();
    QVERIFY2(header.startsWith(QLatin1String(".TH QUILLABY 6 ")), qPrintable(header));
    QVERIFY2(header.contains(QStringLiteral("\"Quillaby %1\"").arg(QUILLABY_VERSION)),
             qPrintable(header));
}

void InstalledFilesTest::newestReleaseIsThisVersion()
{
    // Software centres show the newest release as the installed version.
    QCOMPARE(newestRelease(), QStringLiteral(QUILLABY_VERSION));
}

QTEST_GUILESS_MAIN(InstalledFilesTest)
#include "tst_installed_files.moc"
