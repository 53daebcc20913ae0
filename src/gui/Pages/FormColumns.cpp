/*
 * Builds a page widget holding two equally stretched columns, each a top-aligned vertical stack of
 * groups. Numbered groups alternate between the columns, Finish adds each column's closing
 * stretch, and Key composes the keys of numbered objects.
 */
#include "FormColumns.h"

#include "FormBuilder.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

TFormColumns::TFormColumns(QWidget *_Parent)
{
    m_Page = new QWidget(_Parent);
    auto *layout = new QHBoxLayout(m_Page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    m_Left = Column(layout);
    m_Right = Column(layout);
}

QWidget *TFormColumns::Column(QHBoxLayout *_Layout)
{
    auto *column = new QWidget(m_Page);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Stretch 1 on both columns splits the width evenly. AlignTop keeps a shorter column from
    // being centred.
    _Layout->addWidget(column, 1, Qt::AlignTop);
    return column;
}

void TFormColumns::NumberedGroups(TFormBuilder &_Forms, const QString &_CaptionConstant, int _Count,
    const std::function<void(int _Index)> &_Editors)
{
    for (int n = 1; n <= _Count; ++n) {
        // Odd n goes left and even n right: 1 and 3 left, 2 and 4 right. Each caption is suffixed
        // with " n".
        _Forms.Group(_CaptionConstant, n % 2 ? m_Left : m_Right, QStringLiteral(" %1").arg(n));
        _Editors(n);
    }
}

void TFormColumns::Finish()
{
    // Finish must run after the last group; groups added later would sit below the stretch.
    static_cast<QVBoxLayout *>(m_Left->layout())->addStretch(1);
    static_cast<QVBoxLayout *>(m_Right->layout())->addStretch(1);
}

QString TFormColumns::Key(const char *_Object, int _Index, const char *_Rest)
{
    // The parts are joined with no separator, so ("IPC", 10, ":CFG.NAME") gives "IPC10:CFG.NAME".
    return QString::fromLatin1(_Object) + QString::number(_Index) + QString::fromLatin1(_Rest);
}
