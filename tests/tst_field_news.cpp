#include "support.h"

#include "game/player.h"

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QScrollBar>
#include <QStringList>
#include <QTest>

namespace {

// What the accessibility bridge is handed while a test plays: each
// description the play window is said to have changed to, and each
// announcement (Qt 6.8 and later), in order.
QStringList descriptionsHeard;
QStringList announcementsHeard;

void hear(QAccessibleEvent *event)
{
    if (event->object() != Form1)
        return;
    if (event->type() == QAccessible::DescriptionChanged)
        descriptionsHeard.append(event->accessibleInterface()->text(QAccessible::Description));
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (event->type() == QAccessible::Announcement)
        announcementsHeard.append(static_cast<QAccessibleAnnouncementEvent *>(event)->message());
#endif
}

const QString kInPlay = QStringLiteral("枕投げの場。右端のバーで強さを決め、その下のボタンで枕を投げます。");

// What is heard, without the description's unchanging end.
QStringList saidOf(const QStringList &descriptions)
{
    QStringList said;
    for (const QString &description : descriptions) {
        const QString end = QLatin1Char(' ') + kInPlay;
        said.append(description.endsWith(end) ? description.chopped(end.size()) : QStringLiteral("(%1)").arg(description));
    }
    return said;
}

const QString kThrew = QStringLiteral("相手が枕を投げてきました。");
const QString kNoPower = QStringLiteral("強さが足りず、枕は投げられませんでした。");
const QString kKnockedOut = QStringLiteral("恋敵に枕が当たり、恋敵は気絶しました。");
const QString kMet = QStringLiteral("空中で相手の枕に当たり、二つとも落ちました。相手はもう枕を投げられません。");
const QString kHit = QStringLiteral("相手に枕が当たりました。恋人のもとへ歩きます。");

QString thrown(int power, int left)
{
    return QStringLiteral("強さ%1で枕を投げました。残り%2点。").arg(power).arg(left);
}

} // namespace

class FieldNewsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { ClosePlayWindow(); }

    void wholeGameHeard_data();
    void wholeGameHeard();
    void aPressAfterTheEndingKeepsIt();
};

void FieldNewsTest::initTestCase()
{
    // Switched on, as a platform's bridge is once a screen reader asks (which
    // only Qt's private API does on the offscreen platform), and every event
    // handed to the test instead of the bridge.
    QAccessible::installUpdateHandler(hear);
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    QVERIFY(QAccessible::isActive());
}

void FieldNewsTest::init()
{
    descriptionsHeard.clear();
    announcementsHeard.clear();
}

void FieldNewsTest::wholeGameHeard_data()
{
    QTest::addColumn<int>("rivalSpeed");
    QTest::addColumn<QList<Click>>("clicks");
    QTest::addColumn<QStringList>("heard");
    QTest::addColumn<int>("endingStep");

    // The games of tst_whole_game, their endings at the same steps: said,
    // nothing of the game changes.
    QTest::newRow("left alone: the opponent's lob")
        << 4 << QList<Click>{} << QStringList{kThrew, "ゲーム終了: ゐてて。 Game Over."} << 274;
    // A press with the bar at rest does not throw; a second one is said again.
    QTest::newRow("no power, twice")
        << 4 << QList<Click>{{20, 1000}, {21, 1000}}
        << QStringList{kNoPower, kNoPower, kThrew, "ゲーム終了: ゐてて。 Game Over."} << 274;
    QTest::newRow("a knock-out, then the beloved hit")
        << 4 << QList<Click>{{1, 500}, {10, 500}}
        << QStringList{thrown(500, 110), kKnockedOut, thrown(500, 100), kThrew,
                       "ゲーム終了: 嗚呼、 愛しの方が！ Game Over."}
        << 108;
    QTest::newRow("pillows met, then the opponent hit: a win")
        << 4 << Hammering(90, 300)
        << QStringList{kThrew, thrown(700, 110), kMet, thrown(700, 100), kHit,
                       "ゲーム終了: 結ばれた。 Score=100"}
        << 316;
}

void FieldNewsTest::wholeGameHeard()
{
    QFETCH(int, rivalSpeed);
    QFETCH(QList<Click>, clicks);
    QFETCH(QStringList, heard);
    QFETCH(int, endingStep);
    const Ending ending = Replay(rivalSpeed, clicks);
    QCOMPARE(ending.step, endingStep);
    QCOMPARE(saidOf(descriptionsHeard), heard);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QCOMPARE(announcementsHeard, heard);
#else
    QVERIFY(announcementsHeard.isEmpty());
#endif
    // The ending stays for a reader to read again.
    QCOMPARE(QAccessible::queryAccessibleInterface(Form1)->text(QAccessible::Description),
             heard.last() + QLatin1Char(' ') + kInPlay);
}

void FieldNewsTest::aPressAfterTheEndingKeepsIt()
{
    PlayWindow &window = StartGame();
    Vars.RivalSpeed = 4;
    PlayOut(window, {});
    const QString ended = window.accessibleDescription();
    QVERIFY2(ended.startsWith(QStringLiteral("ゲーム終了: ")), qPrintable(ended));
    init();
    window.VScroll1()->setValue(BarValueFor(300));
    Command1_Click();
    QCOMPARE(window.accessibleDescription(), ended);
    QCOMPARE(descriptionsHeard, QStringList{});
    QCOMPARE(announcementsHeard, QStringList{});
}

QUILLABY_TEST_MAIN(FieldNewsTest)
#include "tst_field_news.moc"
