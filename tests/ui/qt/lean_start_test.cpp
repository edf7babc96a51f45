// What the window costs to start that it need not: nothing here times anything (the
// benchmark does); these check the causes the profile found stay gone.
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "frm_rw_qt.h"
#include "fusion_frame_style.h"
#include "mf1_binding.h"

using vorn::qtui::FusionFrameStyle;

namespace {

// Reads this process's memory map and keeps each line whose path has an /imageformats/ segment, so
// any image plugin that Qt has loaded shows up as a non-empty list; if the map cannot be opened it
// returns a one-entry list, so the comparison with an empty list fails instead of passing
// unnoticed.
QStringList MappedImagePlugins() {
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly)) return {"(cannot read /proc/self/maps)"};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (line.contains("/imageformats/")) found << QString::fromUtf8(line);
    }
    return found;
}

// Paints the widget at the given device pixel ratio into an image sized in device pixels (120×80
// at 2.0 gives 240×160); the magenta fill makes any pixel the style leaves unpainted differ
// visibly between two renderings.
QImage Render(QWidget& widget, qreal ratio) {
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

}  // namespace

class LeanStartTest : public QObject {
    Q_OBJECT

  private slots:
    // First, while nothing else in this process has drawn anything.
    void startingTheWindowLoadsNoImagePlugin() {
        // VORN_REGISTER is pointed at a file in a temporary folder, and the folder is removed when
        // the test ends.
        QTemporaryDir folder;
        qputenv("VORN_REGISTER", folder.filePath("register.sqlite3").toUtf8());
        vorn::qtui::InstallFusionFrameStyle();  // as the program does
        vorn::Mf1Binding library;
        vorn::qtui::FrmRW window(vorn::ui::Edition::English, library);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.grab();  // every control painted, the frames and the icon included
        // This check only holds while the test runs first in its process, since an image plugin
        // that an earlier drawing loaded would stay mapped and make the list non-empty.
        QCOMPARE(MappedImagePlugins(), QStringList());
        QVERIFY2(!window.SeriesJob(), "the series job window is made when it is asked for");
    }

    void untitledFramesLookAsFusionDrawsThem_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("the window's smallest frame") << "" << QSize(297, 65) << 1.0;
        QTest::newRow("the window's largest frame") << "" << QSize(297, 185) << 1.0;
        QTest::newRow("smaller than the picture") << "" << QSize(9, 7) << 1.0;
        QTest::newRow("at 150 %") << "" << QSize(297, 185) << 1.5;
        QTest::newRow("at 200 %") << "" << QSize(120, 80) << 2.0;
        // The titled row expects our style to leave titled frames entirely to Fusion.
        QTest::newRow("titled: Fusion's own") << "Title" << QSize(200, 100) << 1.0;
    }
    void untitledFramesLookAsFusionDrawsThem() {
        QFETCH(QString, title);
        QFETCH(QSize, size);
        QFETCH(qreal, ratio);
        std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
        // A second Fusion instance is created for our style to wrap, so the reference rendering
        // and ours each use a style object of their own.
        FusionFrameStyle ours(QStyleFactory::create("Fusion"));
        QGroupBox box(title);
        box.resize(size);
        box.setStyle(fusion.get());
        const QImage expected = Render(box, ratio);
        box.setStyle(&ours);
        const QImage drawn = Render(box, ratio);
        box.setStyle(nullptr);
        QCOMPARE(drawn, expected);
    }

    void otherStylesDrawTheirOwnFrames() {
        std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
        FusionFrameStyle ours(QStyleFactory::create("Windows"));
        QGroupBox box;
        box.resize(120, 80);
        box.setStyle(windows.get());
        const QImage expected = Render(box, 1.0);
        box.setStyle(&ours);
        const QImage drawn = Render(box, 1.0);
        box.setStyle(nullptr);
        QCOMPARE(drawn, expected);
        // The lambda renders the same box with Fusion and requires a different image, so the
        // equality above cannot come from Windows and Fusion happening to draw the same frame.
        QVERIFY(drawn != [&] {
            std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
            box.setStyle(fusion.get());
            const QImage image = Render(box, 1.0);
            box.setStyle(nullptr);
            return image;
        }());
    }
};

QTEST_MAIN(LeanStartTest)
#include "lean_start_test.moc"
