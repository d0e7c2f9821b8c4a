// The look of the Windows package: the widgets' style is the system's own, and text in scripts
// whose letters change with their neighbours is shaped. Run from the unpacked package's folder,
// it finds the plugins the way Tallycord.exe does.
#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QStyle>
#include <QTest>
#include <QTextLayout>
#include <algorithm>

namespace {

struct Layout {
    QList<quint32> shapedGlyphs;  // as laid out, sorted
    QList<quint32> plainGlyphs;   // one per code point from the font's character map, sorted
    qreal shapedWidth = 0;
    qreal plainWidth = 0;
};

Layout LayOut(const QString& text, const QString& family) {
    Layout result;
    QTextLayout layout(text, QFont(family, 20));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    result.shapedWidth = line.naturalTextWidth();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty()) {
        return result;
    }
    for (const QGlyphRun& run : runs) {
        result.shapedGlyphs += run.glyphIndexes();
    }
    const QRawFont font = runs.first().rawFont();
    result.plainGlyphs = font.glyphIndexesForString(text);
    for (const QPointF& advance : font.advancesForGlyphIndexes(result.plainGlyphs)) {
        result.plainWidth += advance.x();
    }
    // Right-to-left text comes out in visual order: only which glyphs were picked counts.
    std::sort(result.shapedGlyphs.begin(), result.shapedGlyphs.end());
    std::sort(result.plainGlyphs.begin(), result.plainGlyphs.end());
    return result;
}

// The first family that has a glyph for every letter of the text.
QString FamilyFor(QFontDatabase::WritingSystem system, const QString& text) {
    for (const QString& family : QFontDatabase::families(system)) {
        const QRawFont font = QRawFont::fromFont(QFont(family, 20), system);
        const QList<quint32> glyphs = font.glyphIndexesForString(text);
        if (font.isValid() && !glyphs.isEmpty() && !glyphs.contains(0)) {
            return family;
        }
    }
    return {};
}

}  // namespace

class TestWindowsLook : public QObject {
    Q_OBJECT

private slots:
    void styleIsTheSystemOne() {
        QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("windowsvista"));
    }

    void complexScriptsAreShaped_data() {
        QTest::addColumn<int>("writingSystem");
        QTest::addColumn<QString>("text");
        // Each letter takes the form its place in the word asks for.
        QTest::newRow("Arabic") << int(QFontDatabase::Arabic) << QStringLiteral("مرحبا بالعالم");
        // Conjuncts (क्ष, त्र) and the vowel sign ि drawn before its consonant.
        QTest::newRow("Devanagari")
            << int(QFontDatabase::Devanagari) << QStringLiteral("क्षत्रिय नमस्ते");
    }

    void complexScriptsAreShaped() {
        QFETCH(int, writingSystem);
        QFETCH(QString, text);
        const auto system = QFontDatabase::WritingSystem(writingSystem);
        const QString family = FamilyFor(system, text);
        if (family.isEmpty()) {
            QFAIL(qPrintable(QStringLiteral("no font has every letter; fonts for the script: ") +
                             QFontDatabase::families(system).join(QStringLiteral(", "))));
        }
        const Layout layout = LayOut(text, family);
        qInfo("%s: laid out %.1f px wide in %s, %.1f px letter by letter", QTest::currentDataTag(),
              layout.shapedWidth, qPrintable(family), layout.plainWidth);
        // Unshaped, the layout holds exactly the glyphs of the character map.
        QVERIFY(!layout.shapedGlyphs.isEmpty());
        QVERIFY2(layout.shapedGlyphs != layout.plainGlyphs, "the letters were not shaped");
        QVERIFY(layout.shapedWidth < layout.plainWidth);
    }
};

QTEST_MAIN(TestWindowsLook)
#include "tst_windowslook.moc"
