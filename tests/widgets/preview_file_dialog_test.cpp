/*
 * Tests a pane that shows the leading "#" comment lines of a text file, and the file dialog that
 * contains it. The Preview tests write small files into a temporary directory, load them straight
 * into a pane and compare its text. The dialog test takes the longer path: it shows the dialog,
 * waits for its file list to fill, clicks an entry and reads the text that arrives in the pane.
 */
#include "test_paths.h"
#include "tests/common/eventually.h"
#include "widgets/misc/previewfiledialog.h"

#include <QAbstractItemView>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrl>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The QFile goes out of scope on return, which flushes and closes it, so the caller can read the
// complete contents through the returned path. A failed open is reported with EXPECT because
// ASSERT cannot be used in a function that returns a value.
QString write_file(const QTemporaryDir &dir, const QString &name, const QByteArray &contents)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return path;
}

// Reads the text straight after preview_url() without running the event loop, so these tests rely
// on the pane being loaded synchronously.
QString preview_of(Preview &preview, const QString &path)
{
    preview.preview_url(QUrl::fromLocalFile(path));
    return preview.text();
}

} // namespace

TEST(Preview, ShowsTheLeadingCommentLines)
{
    QTemporaryDir dir;
    Preview preview;
    // The "#" is dropped but a space behind it stays, "\r\n" counts as one line break, and a bare
    // "#" gives an empty line. "body" ends the header, so "# later" does not appear.
    EXPECT_EQ(preview_of(preview, write_file(dir, "header.txt", "# first\n#second\r\n#\nbody\n# later\n")),
              " first\nsecond\n\n");
    // A lone "\r" ends a line as well, even when "\r\n" is mixed in.
    EXPECT_EQ(preview_of(preview, write_file(dir, "cr.txt", "# first\r#second\r\n#\rbody\r# later\r")),
              " first\nsecond\n\n");
    EXPECT_EQ(preview_of(preview, write_file(dir, "plain.txt", "body\n# comment\n")), "");
    // The pane's text gets a closing line break although the file has none.
    EXPECT_EQ(preview_of(preview, write_file(dir, "last.txt", "# no line end")), " no line end\n");

    QByteArray many;
    for (int i = 1; i <= 45; ++i)
        many += "# line " + QByteArray::number(i) + '\n';
    const QStringList lines = preview_of(preview, write_file(dir, "many.txt", many)).split('\n');
    ASSERT_EQ(lines.size(), 41); // 40 lines, each with its line break
    EXPECT_EQ(lines[39], " line 40");

    // A URL that is not local gives a message, not an empty pane.
    preview.preview_url(QUrl("http://localhost/file.txt"));
    EXPECT_EQ(preview.text(), "I only show local files!");
}

TEST(Preview, ClearsForWhatIsNoReadableFile)
{
    QTemporaryDir dir;
    Preview preview;
    const QString header = write_file(dir, "header.txt", "# header\n");
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString unreadable = write_file(dir, "unreadable.txt", "# secret\n");
    // Read permission is taken away after the contents are written, so an ordinary user can no
    // longer open the file for reading.
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
    const bool root = geteuid() == 0; // root reads the file all the same

    for (const QString &path : {dir.path(), fifo, dir.filePath("missing"), unreadable}) {
        SCOPED_TRACE(path.toStdString());
        // Puts text into the pane before each path, otherwise an empty result could just mean that
        // nothing had been loaded yet.
        EXPECT_EQ(preview_of(preview, header), " header\n");
        if (path == unreadable && root)
            continue;
        EXPECT_EQ(preview_of(preview, path), ""); // a FIFO is never opened: this would block
    }
}

TEST(Preview, ReadsNoMoreThanTheHeaderOfAFileWithoutLineBreaks)
{
    QTemporaryDir dir;
    Preview preview;
    // Starts with "#" and holds no line break: only the first part of it is taken.
    const QByteArray blob = "#" + QByteArray(8 * 1024 * 1024, 'x');
    const QString text = preview_of(preview, write_file(dir, "blob.bin", blob));
    // The "#" counts towards max_line_length but is not shown, which leaves max_line_length - 1
    // characters, followed by the added line break.
    EXPECT_EQ(text, QString(Preview::max_line_length - 1, 'x') + "\n");

    // A long comment line is cut and ends the header.
    const QByteArray long_line = "#" + QByteArray(10000, 'y') + "\n# next\n";
    // "next" must not show up: the rest of the cut line is not skipped to reach the line after it.
    EXPECT_EQ(preview_of(preview, write_file(dir, "long.txt", long_line)),
              QString(Preview::max_line_length - 1, 'y') + "\n");
}

TEST(PreviewFileDialog, PaneFollowsTheFilePickedInTheList)
{
    const QString demo_dir = vyr_test::source_dir() + "/demo";
    ASSERT_TRUE(QFile::exists(demo_dir + "/demo.vyr"));

    PreviewFileDialog dialog;
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.viewMode(), QFileDialog::List);
    auto *preview = dialog.findChild<Preview *>("preview");
    ASSERT_EQ(preview, dialog.preview());
    auto *text_view = preview->findChild<QTextEdit *>("preview_text");
    ASSERT_NE(text_view, nullptr);
    EXPECT_TRUE(text_view->isReadOnly());
    // The paper is a texture in the Base brush, not a plain colour, so its size and one sample
    // pixel are checked.
    const QImage paper = text_view->palette().brush(QPalette::Base).texture().toImage();
    EXPECT_EQ(paper.size(), QSize(96, 96));
    EXPECT_EQ(QColor(paper.pixel(50, 50)), QColor(0xc0, 0xc0, 0xc0));

    dialog.setDirectory(demo_dir);
    dialog.resize(800, 400);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, vyr_test::patience_ms));
    EXPECT_TRUE(preview->isVisible());

    // "listView" is the object name Qt gives the list in its own file dialog. A native dialog
    // would have no such child, so this lookup depends on DontUseNativeDialog.
    auto *list = dialog.findChild<QListView *>("listView");
    ASSERT_NE(list, nullptr);
    QModelIndex demo;
    // The file system model fills the list in the background.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The root and the row count are fetched anew on each poll, because rows arrive while
            // qWaitFor() runs the event loop.
            const QModelIndex root = list->rootIndex();
            for (int row = 0; row < list->model()->rowCount(root); ++row) {
                const QModelIndex index = list->model()->index(row, 0, root);
                if (index.data().toString() == "demo.vyr")
                    demo = index;
            }
            return demo.isValid();
        },
        vyr_test::patience_ms));
    // visualRect() is in viewport coordinates, so the click has to go to the viewport and not to
    // the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(demo).center());

    // The expected text is taken from the demo file, so its first comment line can be reworded
    // without touching this test. Just the start is compared, since further comment lines may
    // follow.
    QFile file(demo_dir + "/demo.vyr");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first_line = file.readLine().trimmed();
    ASSERT_TRUE(first_line.startsWith('#'));
    EXPECT_TRUE(preview->text().startsWith(QString::fromUtf8(first_line.mid(1)))) << preview->text().toStdString();
}
