// A set of flags given by the names of its flags joined with "|"
// (AlignLeft|AlignTop), as a string or a cstring, in a panel file and in a
// configuration.
#include "settings/qtb_config.h"
#include "windows/panel/panel_file.h"
#include "windows/panel/vyr_panel.h"
#include "windows/panel/vyr_panel_item.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A panel of one text label whose alignment is the element `kind` (string
// or cstring) holding `alignment`.
QByteArray label_panel(const char *kind, const char *alignment)
{
    return QByteArray("<!DOCTYPE UI><UI version=\"3.0\" stdsetdef=\"1\">\n"
                      "  <class>flags</class>\n"
                      "  <widget class=\"QWidget\">\n"
                      "    <widget class=\"QLabel\" vyr-class=\"TextLabel\">\n"
                      "      <property name=\"name\">\n"
                      "        <cstring>Title</cstring>\n"
                      "      </property>\n"
                      "      <property name=\"alignment\">\n"
                      "        <") +
        kind + ">" + alignment + "</" + kind +
        ">\n"
        "      </property>\n"
        "    </widget>\n"
        "  </widget>\n"
        "</UI>\n";
}

int alignment_of(const VyrPanel &panel)
{
    EXPECT_EQ(panel.items().size(), 1u);
    return panel.items().empty() ? -1 : panel.items()[0]->widget()->property("alignment").toInt();
}

TEST(PanelFlagNames, FlagsJoinedByBarAreTaken)
{
    QTemporaryDir dir;
    const int default_alignment = [] {
        VyrPanel fresh(nullptr);
        return fresh.insert_new_item("TextLabel")->widget()->property("alignment").toInt();
    }();
    ASSERT_NE(default_alignment, int(Qt::AlignLeft | Qt::AlignTop));
    const struct
    {
        const char *written;
        int alignment;
        int warnings;
    } cases[] = {
        {"AlignLeft|AlignTop", int(Qt::AlignLeft | Qt::AlignTop), 0},
        {"AlignHCenter|AlignBottom", int(Qt::AlignHCenter | Qt::AlignBottom), 0},
        {"AlignRight", int(Qt::AlignRight), 0},
        {"AlignLeft|AlignNowhere", default_alignment, 1}, // a name none of the flags has
    };
    for (const char *kind : {"string", "cstring"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(kind) + " " + c.written);
            const QString file = dir.filePath("aligned.ui");
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(label_panel(kind, c.written));
            out.close();
            VyrPanel panel(nullptr);
            QSignalSpy warnings(&panel, &VyrDataWindow::signal_log_message_warning);
            ASSERT_TRUE(panel.read_panel_from_file(file));
            EXPECT_EQ(alignment_of(panel), c.alignment);
            EXPECT_EQ(warnings.count(), c.warnings);
        }
    }

    // The same names among a configuration's controls (where a panel without
    // a file keeps its items), always a cstring there.
    VyrPanel without_file(nullptr);
    PanelFileReader reader(&without_file);
    ASSERT_TRUE(reader.parse(label_panel("int", "0"), "aligned.ui"));
    without_file.adopt_items(reader.take_items());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("configuration ") + c.written);
        QtbConfig config;
        without_file.write_configuration(&config);
        QtbConfigGroup *controls = config.get_group("panel")->get_group("controls");
        ASSERT_NE(controls, nullptr);
        QtbConfigGroup *alignment = controls->first_group()->get_group("properties")->add_group("");
        alignment->write_string("name", QStringLiteral("alignment"));
        alignment->write_cstring("type", "cstring");
        alignment->write_string("value", QString::fromLatin1(c.written));
        VyrPanel restored(nullptr);
        QSignalSpy warnings(&restored, &VyrDataWindow::signal_log_message_warning);
        restored.read_configuration(config.get_group("panel"));
        EXPECT_EQ(alignment_of(restored), c.alignment);
        EXPECT_EQ(warnings.count(), c.warnings);
    }
}

} // namespace
