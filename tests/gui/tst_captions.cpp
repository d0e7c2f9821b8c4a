#include "base/Clock.h"
#include "gui/TForm1.h"
#include "gui/TForm2.h"
#include "gui/TallycordApplication.h"
#include "settings/SettingsModel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// The text a button shows: "&&" is one ampersand, a single one marks the shortcut letter.
QString ShownText(const QAbstractButton* button) {
    QString text = button->text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    return text.replace(u'\x01', u'&');
}

// Where the style draws a button's caption, by the style's own measure.
int CaptionRoom(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(button)) {
        contents = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<const QRadioButton*>(button)) {
        contents = QStyle::SE_RadioButtonContents;
    } else if (const auto* push = qobject_cast<const QPushButton*>(button); push->autoDefault()) {
        option.features |= QStyleOptionButton::AutoDefaultButton;
    }
    return button->style()->subElementRect(contents, &option, button).width();
}

// Every visible label, check box, radio button and push button of the window whose caption is
// narrower than its text in its own font, or which its parent cuts off; one line each.
QStringList CutCaptions(const QWidget* window) {
    QStringList cut;
    for (const QWidget* control : window->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(window)) {
            continue;
        }
        QString text;
        int room = 0;
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            if (label->wordWrap()) {  // a wrapped caption needs height, not width
                if (label->heightForWidth(label->width()) > label->height()) {
                    cut << label->objectName() + QStringLiteral(": wrapped text too high");
                }
                continue;
            }
            text = label->text();
            room = label->contentsRect().width() - 2 * label->margin();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
            text = ShownText(button);
            room = CaptionRoom(button);
        } else {
            continue;
        }
        const int needed = control->fontMetrics().horizontalAdvance(text);
        if (!text.isEmpty() && needed > room) {
            cut << QStringLiteral("%1 \"%2\": %3 of %4 pixels")
                       .arg(control->objectName(), text)
                       .arg(room)
                       .arg(needed);
        }
        if (!control->parentWidget()->rect().contains(control->geometry())) {
            const QRect inside = control->geometry();
            const QRect parent = control->parentWidget()->rect();
            cut << QStringLiteral("%1 (%2,%3 %4x%5): cut off by %6 (%7x%8)")
                       .arg(control->objectName())
                       .arg(inside.x())
                       .arg(inside.y())
                       .arg(inside.width())
                       .arg(inside.height())
                       .arg(control->parentWidget()->objectName())
                       .arg(parent.width())
                       .arg(parent.height());
        }
    }
    return cut;
}

}  // namespace

// The windows with the fonts and the style of the system they run on: no caption is cut short.
// With TALLYCORD_SCREENSHOTS naming a folder, the windows' pictures go there as main.png and
// watchdog.png.
class TestCaptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // The credential store answers at once that it is unavailable, and the autostart entry
        // is read from a scratch folder.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tallycord-test-bus");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    }

    void everyCaptionIsWhole() {
        QVERIFY(m_dir.isValid());
        SettingsModel settings;
        SystemClock clock;
        TForm1 main(settings, clock, m_dir.filePath(QStringLiteral("Tallycord")));
        TForm2 watchdog(settings, main.WatchdogHost(), clock, &main);
        main.SetWatchdogWindow(&watchdog);
        main.show();
        watchdog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QVERIFY(QTest::qWaitForWindowExposed(&watchdog));

        const QStringList mainCut = CutCaptions(&main);
        QVERIFY2(mainCut.isEmpty(), qPrintable(mainCut.join(u'\n')));
        const QStringList watchdogCut = CutCaptions(&watchdog);
        QVERIFY2(watchdogCut.isEmpty(), qPrintable(watchdogCut.join(u'\n')));

        const QString shots = qEnvironmentVariable("TALLYCORD_SCREENSHOTS");
        if (!shots.isEmpty()) {
            QVERIFY(main.grab().save(QDir(shots).filePath(QStringLiteral("main.png"))));
            QVERIFY(watchdog.grab().save(QDir(shots).filePath(QStringLiteral("watchdog.png"))));
        }
        watchdog.hide();
        main.hide();
    }

private:
    QTemporaryDir m_dir;
};

// The program's own application object, which names the stand-ins for missing fonts.
int main(int argc, char* argv[]) {
    TallycordApplication app(argc, argv);
    TestCaptions test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_captions.moc"
