// Saves on a small file system filled to its last block: they fail before
// an old byte is overwritten. Each case makes, mounts and fills a loop image,
// which takes long on a busy machine: the cases are a program run of their own.
#include "settings/save_file.h"
#include "save_file_fixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vyr_test::kNobody;

// A file of two names (saved in place) on a full disc: the room check counts
// the data blocks the new bytes need, holes included, and the blocks that
// map them, not the file's mapping blocks as room it owns; a file that does
// not grow claims room too. The save fails before an old byte is
// overwritten, and says so without naming a copy. Emptying a file needs no
// room and succeeds.
TEST_F(SaveFileTest, AFullDiscFailsASaveThatGrowsAFileALittleOrFillsItsHoles)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "loop images need root to be mounted";
    const QString mount_point = dir.filePath("disc");
    ASSERT_TRUE(QDir(dir.path()).mkdir("disc"));
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0); // nobody saves a file below it
    const std::string point = QFile::encodeName(mount_point).toStdString();
    const std::string image = QFile::encodeName(dir.filePath("disc.img")).toStdString();
    struct Case
    {
        const char *what;
        const char *file_system;
        int block_size, image_mib;
        size_t old_size, new_size;
        bool sparse;      // the old file is a hole of its size
        size_t free_kib; // left free once the disc is filled
        // Where not 0, the old file is runs of this many blocks of data, each
        // followed by a hole of one block.
        size_t run_blocks = 0;
        const char *expected = "-1 [No space left on device] old bytes";
        bool as_nobody = false; // the file is nobody's, and he saves it (root may use more room)
    };
    const Case cases[] = {
        {"ext2 of 4 KiB blocks, 1 MiB grown by 2 KiB", "ext2", 4096, 8, 1 << 20, (1 << 20) + 2048, false, 0},
        {"ext2 of 4 KiB blocks, 1 MiB grown by one byte", "ext2", 4096, 8, 1 << 20, (1 << 20) + 1, false, 0},
        {"ext2 of 4 KiB blocks, 20 MiB grown by 16 KiB", "ext2", 4096, 28, 20 << 20, (20 << 20) + 16384, false, 0},
        {"ext2 of 1 KiB blocks, 20 MiB grown by 60 KiB", "ext2", 1024, 28, 20 << 20, (20 << 20) + 61440, false, 0},
        {"ext4, a sparse 2 MiB file rewritten at its size", "ext4", 4096, 16, 2 << 20, 2 << 20, true, 200},
        // More extents than one request of the map tells: 260 holes to fill
        // and 246 blocks free (a run counted twice would make them enough).
        {"ext2 of 4 KiB blocks, 260 runs of 32 blocks and a hole rewritten at its size", "ext2", 4096, 48,
         260 * 33 * 4096, 260 * 33 * 4096, false, 980, 32},
        // Emptying a file needs no room, on a full disc too.
        {"ext4, a 1 MiB file of a user emptied by him", "ext4", 4096, 16, 1 << 20, 0, false, 0, 0, "0 [] new bytes",
         true},
    };
    std::string skipped;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = in_mount_name_space([&] {
            const std::string set_up = "truncate -s " + std::to_string(c.image_mib) + "M " + image + " && mkfs." +
                c.file_system + " -q -F -b " + std::to_string(c.block_size) + " " + image +
                " >/dev/null 2>&1 && mount -o loop " + image + " " + point;
            if (std::system(set_up.c_str()) != 0)
                return std::string("skip: ") + c.what + " could not be mounted";
            const QString file = mount_point + "/demo.vyr";
            const QByteArray name = QFile::encodeName(file);
            const std::string old_bytes(c.old_size, 'o');
            if (c.sparse || c.run_blocks > 0) {
                const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                bool made = fd >= 0 && ftruncate(fd, off_t(c.old_size)) == 0;
                const size_t run = c.run_blocks * size_t(c.block_size);
                for (size_t at = 0; made && run > 0 && at < c.old_size; at += run + size_t(c.block_size)) {
                    const std::string data(std::min(run, c.old_size - at), 'o');
                    made = ::pwrite(fd, data.data(), data.size(), off_t(at)) == ssize_t(data.size());
                }
                made = made && fsync(fd) == 0;
                ::close(fd);
                if (!made)
                    return std::string("no sparse file");
            } else if (save_file(file, old_bytes) != 0) {
                return std::string("no old file");
            }
            ::link(name.constData(), QFile::encodeName(mount_point + "/second name").constData());
            const std::string held = mount_point.toStdString() + "/held";
            if (c.free_kib > 0 && std::system(("head -c " + std::to_string(c.free_kib) + "K /dev/zero > " + held +
                                               " && sync").c_str()) != 0)
                return std::string("no room held");
            const int filler =
                ::open(QFile::encodeName(mount_point + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const std::string filling(1 << 16, 'f');
            while (::write(filler, filling.data(), filling.size()) > 0) {
            }
            while (::write(filler, filling.data(), 1) > 0) {
            }
            fsync(filler);
            ::close(filler);
            ::unlink(held.c_str());
            const std::string before = contents(file);
            const auto save = [&] {
                QString reason;
                const int result = save_file(file, std::string(c.new_size, 'n'), &reason);
                return std::to_string(result) + " [" + reason.toStdString() + "] ";
            };
            if (c.as_nobody && chown(name.constData(), kNobody, kNobody) != 0)
                return std::string("no file of nobody's");
            const std::string saved = c.as_nobody ? as_nobody(save) : save();
            if (saved.rfind("skip: ", 0) == 0)
                return saved;
            const std::string after = contents(file);
            return saved + (after == before ? "old bytes" : after == std::string(c.new_size, 'n') ? "new bytes" : "cut");
        });
        if (answer.rfind("skip: ", 0) == 0) {
            skipped += answer + "; ";
            continue;
        }
        EXPECT_EQ(answer, c.expected);
        EXPECT_TRUE(state_copies().empty());
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

} // namespace
