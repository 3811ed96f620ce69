#pragma once
// The fixture of the A2L reader's tests: files written into a folder of the
// test's own, read into a fresh workspace whose messages a recording sink
// keeps, and the nodes of the module read.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "description/a2l/asap2_importer.h"
#include "recording_sink.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace a2l_test {

inline std::string joined(const std::vector<std::string> &texts)
{
    std::string all;
    for (const std::string &text : texts)
        all += text;
    return all;
}

class A2lTest : public ::testing::Test
{
protected:
    ~A2lTest() override { DescriptionNode::release(m_workspace); }

    std::string write(const std::string &name, const std::string &text)
    {
        const std::string path = m_dir.path().toStdString() + "/" + name;
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), qint64(text.size()));
        return path;
    }

    // Reads the file into a fresh workspace and runs the link pass.
    int read_file(const std::string &path)
    {
        DescriptionNode::release(m_workspace);
        m_workspace = new DescriptionWorkspace;
        m_workspace->add_ref();
        m_workspace->set_sink(&sink);
        Asap2Importer importer(path.c_str());
        importer.set_sink(&sink);
        const int result = importer.read_a2l(m_workspace);
        return result;
    }

    int read(const std::string &text) { return read_file(write("test.a2l", text)); }

    // A module named M holding `body`.
    int read_module(const std::string &body)
    {
        return read("ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n" + body +
                    "\n/end MODULE\n/end PROJECT\n");
    }

    DescriptionLayer *project() const
    {
        return static_cast<DescriptionLayer *>(m_workspace->data_list(DescriptionWorkspace::layers_word)->first());
    }
    DescriptionLayer *module() const
    {
        return static_cast<DescriptionLayer *>(project()->data_list(DescriptionLayer::child_layers_word)->first());
    }
    DescriptionObject *object(const char *name) const
    {
        return static_cast<DescriptionObject *>(
            module()->data_list(DescriptionLayer::objects_word)->find_by_name(name));
    }
    DescriptionConversion *conversion(const char *name) const
    {
        return static_cast<DescriptionConversion *>(
            module()->data_list(DescriptionLayer::conversions_word)->find_by_name(name));
    }

    QTemporaryDir m_dir;
    RecordingSink sink;
    DescriptionWorkspace *m_workspace = nullptr;
};

} // namespace a2l_test
