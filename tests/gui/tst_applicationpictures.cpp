// The icon the program draws for its window and tray is the picture of contrib/tallycord.svg,
// from which the desktop entry's icon and the Windows executables' icon are made.
#include "gui/ApplicationPictures.h"

#include <QImage>
#include <QProcess>
#include <QTest>

namespace {

// The SVG as librsvg renders it, the renderer the Windows icon is made with.
QImage RenderedSvg(int size) {
    QProcess rsvg;
    rsvg.start(QStringLiteral("rsvg-convert"),
               {QStringLiteral("-w"), QString::number(size), QStringLiteral("-h"),
                QString::number(size), QStringLiteral(TALLYCORD_ICON_SVG)});
    if (!rsvg.waitForFinished(30000) || rsvg.exitCode() != 0) {
        return {};
    }
    return QImage::fromData(rsvg.readAllStandardOutput(), "PNG");
}

// How far apart two colours are: the largest difference of a channel, premultiplied, so that
// a transparent pixel has no colour.
int Distance(QRgb one, QRgb other) {
    const QRgb a = qPremultiply(one);
    const QRgb b = qPremultiply(other);
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

}  // namespace

class TestApplicationPictures : public QObject {
    Q_OBJECT

private slots:
    // Two renderers antialias edges each their own way: only those pixels may differ much.
    void iconIsTheSvgPicture_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("32 px") << 32;
        QTest::newRow("64 px") << 64;
    }

    void iconIsTheSvgPicture() {
        QFETCH(int, size);
        const QImage svg = RenderedSvg(size);
        QVERIFY2(!svg.isNull(), "rsvg-convert (librsvg2-bin) did not render the SVG");
        const QImage drawn =
            ApplicationIcon().pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage expected = svg.convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(drawn.size(), expected.size());
        int apart = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                apart += Distance(drawn.pixel(x, y), expected.pixel(x, y)) > 48 ? 1 : 0;
            }
        }
        qInfo("%d of %d pixels differ by more than 48 in a channel", apart, size * size);
        QVERIFY(apart * 50 < size * size);  // under 2 %: the edges
    }
};

QTEST_MAIN(TestApplicationPictures)
#include "tst_applicationpictures.moc"
