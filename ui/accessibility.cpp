#include "ui/accessibility.h"

#include "game/state.h"
#include "ui/play_window.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QWidget>

namespace {

// The power bar's designer name, by which the factory knows it.
const QLatin1String kPowerBar("VScroll1");

class PowerBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit PowerBarAccessible(QScrollBar *bar)
        : QAccessibleWidget(bar, QAccessible::ScrollBar)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text which) const override
    {
        if (which == QAccessible::Value)
            return QString::number(power());
        return QAccessibleWidget::text(which);
    }

    QVariant currentValue() const override { return power(); }
    void setCurrentValue(const QVariant &value) override { bar()->setValue(state::kFullPower - value.toInt()); }
    QVariant maximumValue() const override { return state::kFullPower - bar()->minimum(); }
    QVariant minimumValue() const override { return state::kFullPower - bar()->maximum(); }
    QVariant minimumStepSize() const override { return bar()->singleStep(); }

private:
    QScrollBar *bar() const { return static_cast<QScrollBar *>(widget()); }
    int power() const { return state::kFullPower - bar()->value(); }
};

QAccessibleInterface *gameAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("TitleWindow") || className == QLatin1String("PlayWindow"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    if (className == QLatin1String("QScrollBar") && object->objectName() == kPowerBar)
        return new PowerBarAccessible(static_cast<QScrollBar *>(object));
    return nullptr;
}

void installFactoryOnce()
{
    static const bool installed = [] {
        QAccessible::installFactory(gameAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

void UseWindowRoles()
{
    installFactoryOnce();
}

void HearPowerOn(QScrollBar *bar)
{
    installFactoryOnce();
    bar->setObjectName(kPowerBar);
}

QString SpokenNews(FieldNews news)
{
    switch (news) {
    case FieldNews::Thrown:
        return QStringLiteral("強さ%1で枕を投げました。残り%2点。").arg(Vars.MyPower).arg(Vars.Score);
    case FieldNews::NotThrown:
        return QStringLiteral("強さが足りず、枕は投げられませんでした。");
    case FieldNews::RivalKnockedOut:
        return QStringLiteral("恋敵に枕が当たり、恋敵は気絶しました。");
    case FieldNews::PillowsMet:
        return QStringLiteral("空中で相手の枕に当たり、二つとも落ちました。相手はもう枕を投げられません。");
    case FieldNews::OpponentThrew:
        return QStringLiteral("相手が枕を投げてきました。");
    case FieldNews::OpponentHit:
        return QStringLiteral("相手に枕が当たりました。恋人のもとへ歩きます。");
    }
    return {};
}

void TellScreenReaders(QWidget &window, const QString &words, const QString &description)
{
    if (window.accessibleDescription() == description) {
        QAccessibleEvent changed(&window, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    } else {
        window.setAccessibleDescription(description);
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent announcement(&window, words);
    QAccessible::updateAccessibility(&announcement);
#else
    Q_UNUSED(words);
#endif
}
