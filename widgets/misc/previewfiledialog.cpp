#include "widgets/misc/previewfiledialog.h"

#include "settings/line_ends.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPixmap>
#include <QTextEdit>
#include <QUrl>

namespace {

// The comment header of an open file: of each leading line that begins with
// "#", the rest of the line, whichever way its lines end. Reading stops at the
// first other line or after Preview::max_lines; a line longer than
// Preview::max_line_length is cut there and ends the header. Only as much of
// the file is read as the longest header takes, so that a file without line
// breaks (a binary file, a large log) is never read whole.
QString comment_header(QFile &file)
{
    const QByteArray head = file.read(qint64(Preview::max_lines) * (Preview::max_line_length + 2));
    const char *line = head.constData();
    const char *const end = line + head.size();
    QString header;
    for (int count = 0; count < Preview::max_lines && line < end && *line == '#'; ++count) {
        const char *line_end = line_ends::find_line_end(line, end);
        const bool cut = line_end - line > Preview::max_line_length;
        const char *text_end = cut ? line + Preview::max_line_length : line_end;
        header += QString::fromUtf8(line + 1, int(text_end - line - 1));
        header += QLatin1Char('\n');
        if (cut)
            break;
        line = line_end == end ? end : line_end + line_ends::line_end_length(line_end, end);
    }
    return header;
}

} // namespace

Preview::Preview(QWidget *parent)
    : QWidget(parent)
    , m_text_view(new QTextEdit(this))
{
    setObjectName(QStringLiteral("preview"));
    m_text_view->setObjectName(QStringLiteral("preview_text"));
    m_text_view->setReadOnly(true);
    // Light-gray paper, as a 96 x 96 tile of one colour.
    QPixmap paper(96, 96);
    paper.fill(QColor(0xc0, 0xc0, 0xc0));
    QPalette palette = m_text_view->palette();
    palette.setBrush(QPalette::Base, QBrush(paper));
    m_text_view->setPalette(palette);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_text_view);
}

QString Preview::text() const
{
    return m_text_view->toPlainText();
}

void Preview::preview_url(const QUrl &url)
{
    if (url.isEmpty()) { // nothing under the cursor
        m_text_view->clear();
        return;
    }
    if (!url.isLocalFile()) {
        m_text_view->setPlainText(tr("I only show local files!"));
        return;
    }
    // Only regular files: opening a FIFO or a device would block the dialog.
    const QString path = url.toLocalFile();
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        m_text_view->clear();
        return;
    }
    m_text_view->setPlainText(comment_header(file));
}

PreviewFileDialog::PreviewFileDialog(QWidget *parent)
    : QFileDialog(parent)
    , m_preview(nullptr)
{
    setModal(true);
    // Qt's native dialogs take no preview pane: the toolkit's own one does.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setViewMode(QFileDialog::List);
    m_preview = new Preview(this);
    // The dialog's grid: the preview becomes a column right of everything.
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(m_preview, 0, grid->columnCount(), grid->rowCount(), 1);
    connect(this, &QFileDialog::currentChanged, m_preview, [this](const QString &path) {
        m_preview->preview_url(QUrl::fromLocalFile(path));
    });
}
