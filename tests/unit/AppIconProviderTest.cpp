/*
 * Checks how an application's identifier leads to its name and a PNG of its icon, through desktop
 * entries, icon themes and pixmap folders. The fixture builds a tree of data folders in a
 * temporary directory and points the environment at it, so the machine's own applications play no
 * part. Images are filled with one colour, which tells afterwards which file was chosen. The last
 * two tests need none of this and check the PNG drawing and the entry parser directly.
 */
#include "desktop/DesktopEntry.h"
#include "receiver/AppIconProvider.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <optional>

using namespace quenlark;

namespace {

// A private set of XDG data folders: home, then two system folders.
class AppIconProviderTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // Saved before any of them changes, so TearDown can restore the state found here.
        for (const char *name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "HOME"})
            m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("HOME", path("home").toUtf8());
        qputenv("XDG_DATA_HOME", path("home/.local/share").toUtf8());
        // The order is the order of search: share1 comes before share2.
        qputenv("XDG_DATA_DIRS", (path("share1") + u':' + path("share2")).toUtf8());

        // Only the first system folder has the theme index; it applies to the second too.
        write("share1/icons/hicolor/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,64x64/apps,scalable/apps\n\n"
              "[48x48/apps]\nSize=48\nType=Fixed\n\n[64x64/apps]\nSize=64\nType=Fixed\n\n"
              "[scalable/apps]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        // The same icon in two sizes and two colours: a request for 64 pixels must give green, not
        // red.
        writeImage("share1/icons/hicolor/48x48/apps/sized.png", 48, Qt::red);
        writeImage("share1/icons/hicolor/64x64/apps/sized.png", 64, Qt::green);
        writeImage("share1/icons/hicolor/48x48/apps/small.png", 48, Qt::red);
        // Drawn at 16 pixels but in the scalable folder, so it can be rendered at 64. The theme
        // index that names this folder lies in share1 only.
        write("share2/icons/hicolor/scalable/apps/vector.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
              "<rect width='16' height='16' fill='#0000ff'/></svg>");
        // Outside any theme, to be found only when the theme has no such icon.
        writeImage("share2/pixmaps/legacy.png", 32, Qt::yellow);
        writeImage("elsewhere/absolute.png", 128, Qt::magenta);

        entry("share1", "org.example.Sized", "Name=Sized Player\nIcon=sized\n");
        entry("share2", "org.example.Vector", "Name=Vector Player\nIcon=vector\n");
        entry("share1", "org.example.Small", "Name=Small\nIcon=small\n");
        entry("share2", "org.example.Legacy", "Name=Legacy\nIcon=legacy\n");
        entry("share1", "org.example.Absolute", "Name=Absolute\nIcon=" + path("elsewhere/absolute.png") + "\n");
        // The empty name makes the identifier serve as the name.
        entry("share1", "org.example.Unnamed", "Name=\nIcon=sized\n");
        // The same identifier twice, with different names and icons, shows which data folder wins.
        entry("share1", "org.example.Shadowed", "Name=From System\nIcon=sized\n");
        entry("home/.local/share", "org.example.Shadowed", "Name=From Home\nIcon=vector\n");
        // The entry exists but its icon does not, which must give no result at all.
        entry("share1", "org.example.NoIcon", "Name=No Icon\nIcon=nowhere\n");
        // Reachable only by escaping the applications folder.
        write("share1/outside.desktop", "[Desktop Entry]\nName=Outside\nIcon=sized\n");
        // A real entry in a subfolder, so refusing "sub/inner" is due to the identifier and not to
        // a missing file.
        write("share1/applications/sub/inner.desktop", "[Desktop Entry]\nName=Inner\nIcon=sized\n");
    }

    // GoogleTest calls this even when SetUp has failed; it then restores just what was saved until
    // that point.
    void TearDown() override
    {
        for (const Saved &s : m_saved) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

    QString path(const QString &relative) const { return m_root.filePath(relative); }

    // Creates the folders on the way. It returns void because ASSERT_TRUE leaves the function it
    // stands in with a plain return.
    void write(const QString &relative, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // The format follows from the file's ending. `size` is the length of both sides.
    void writeImage(const QString &relative, int size, QColor color)
    {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(color);
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        ASSERT_TRUE(image.save(path(relative)));
    }

    // `share` is a data folder relative to the root, and `keys` holds complete lines, each with
    // its own line end.
    void entry(const QString &share, const QString &id, const QString &keys)
    {
        write(share + "/applications/" + id + ".desktop", ("[Desktop Entry]\nType=Application\n" + keys).toUtf8());
    }

private:
    struct Saved {
        const char *name;
        QByteArray value;
        // Tells an unset variable from an empty one, so that TearDown removes the first and writes
        // back the second.
        bool set;
    };
    // Deletes the whole tree when the fixture is destroyed, which is after TearDown.
    QTemporaryDir m_root;
    std::vector<Saved> m_saved;
};

} // namespace

TEST_F(AppIconProviderTest, FindsNameAndIconThroughTheDesktopEntry)
{
    struct Case {
        QString id;
        QString name;
        QColor color; // at the centre of the rendered icon
    };
    const Case cases[] = {
        {"org.example.Sized", "Sized Player", Qt::green},   // exact size wins over a smaller one
        {"org.example.Vector", "Vector Player", Qt::blue},  // SVG, found in the second folder
        {"org.example.Small", "Small", Qt::red},            // the closest size when none fits
        {"org.example.Legacy", "Legacy", Qt::yellow},       // pixmaps after the theme
        {"org.example.Absolute", "Absolute", Qt::magenta},  // an absolute Icon path
        {"org.example.Unnamed", "org.example.Unnamed", Qt::green},
        {"org.example.Shadowed", "From Home", Qt::blue},    // $XDG_DATA_HOME comes first
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const std::optional<AppIcon> icon = AppIconProvider::load(c.id, 64);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->bundleIdentifier, c.id);
        EXPECT_EQ(icon->name, c.name);
        // The first bytes of the PNG signature, so the data is a PNG file and not raw pixels.
        EXPECT_TRUE(icon->png.startsWith("\x89PNG"));
        const QImage image = QImage::fromData(icon->png, "png");
        // The result has the requested size whatever the source: the images used here range from
        // 16 to 128 pixels.
        EXPECT_EQ(image.size(), QSize(64, 64));
        EXPECT_EQ(image.pixelColor(32, 32), c.color);
    }
}

TEST_F(AppIconProviderTest, GivesNothingWithoutAnEntryOrAnIcon)
{
    // The targets of "../outside" and "sub/inner" exist, so an identifier used as a path would
    // find them. The last one has a zero character after an existing identifier; a name cut off
    // there would wrongly match.
    const QString ids[] = {
        "org.example.Missing", "org.example.NoIcon",
        // Identifiers arrive from outside: none may leave the applications folders.
        "../outside", "..", "", "sub/inner", QString("org.example.Sized") + QChar(0) + "x",
    };
    for (const QString &id : ids)
        EXPECT_FALSE(AppIconProvider::load(id, 64)) << id.toStdString();
}

// The image is stretched to fill the square. Keeping the proportions of 40 by 10 would give a
// height of 6 in a width of 24 and leave the corner pixel at (0, 23) uncovered.
TEST_F(AppIconProviderTest, PngDrawsTheImageScaledOntoTheSquare)
{
    QImage wide(40, 10, QImage::Format_ARGB32);
    wide.fill(Qt::cyan);
    const auto png = AppIconProvider::png(wide, 24);
    ASSERT_TRUE(png);
    const QImage image = QImage::fromData(*png, "png");
    EXPECT_EQ(image.size(), QSize(24, 24));
    EXPECT_EQ(image.pixelColor(0, 23), QColor(Qt::cyan));
    // A null image has nothing to draw and gives no PNG.
    EXPECT_FALSE(AppIconProvider::png(QImage(), 24));
}

// Only the [Desktop Entry] group counts, wherever it stands, and a text without it gives nothing.
// A missing Icon leaves the field empty but keeps the entry.
TEST(DesktopEntry, ReadsTheMainGroup)
{
    struct Case {
        const char *name;
        QByteArray text;
        std::optional<DesktopEntry> expected;
    };
    // In the row on escapes the file's text is A\sB\\C, which reads as "A B\C", without the spaces
    // around key and value. The last row gives its length because the text begins with a zero
    // byte, where a plain C string would end.
    const Case cases[] = {
        {"plain", "[Desktop Entry]\nName=Music\nIcon=music\n", DesktopEntry{"a.desktop", "Music", "music"}},
        {"escapes and spaces", "# c\n[Desktop Entry]\n Name = A\\sB\\\\C \nIcon=x\n",
         DesktopEntry{"a.desktop", "A B\\C", "x"}},
        {"localised names are not the name", "[Desktop Entry]\nName[de]=Musik\nName=Music\n",
         DesktopEntry{"a.desktop", "Music", ""}},
        {"actions do not override", "[Desktop Entry]\nName=Main\n[Desktop Action new]\nName=New\nIcon=new\n",
         DesktopEntry{"a.desktop", "Main", ""}},
        {"other groups first", "[X]\nName=No\n[Desktop Entry]\nName=Yes\n", DesktopEntry{"a.desktop", "Yes", ""}},
        {"no main group", "[Other]\nName=Music\n", std::nullopt},
        {"not an entry", QByteArray("\0\x01\x02", 3), std::nullopt},
    };
    // The second argument is not read from the text; it comes back as the first field of the
    // entry.
    for (const Case &c : cases)
        EXPECT_EQ(DesktopEntry::parse(c.text, "a.desktop"), c.expected) << c.name;
}
