#pragma once

#include <QString>

#include <functional>

class QHBoxLayout;
class QWidget;
class TFormBuilder;

// A form page of two columns of groups; the groups are added to the column given to the form
// builder, and Finish pushes them to the top.
class TFormColumns
{
public:
    explicit TFormColumns(QWidget *_Parent);

    QWidget *Page() const { return m_Page; }
    QWidget *Left() const { return m_Left; }
    QWidget *Right() const { return m_Right; }

    // _Count numbered groups of the same editors ("Camera 1" … "Camera 4"), left and right in
    // turn; _Editors adds the editors of group _Index (from 1) to the builder's current group.
    void NumberedGroups(TFormBuilder &_Forms, const QString &_CaptionConstant, int _Count,
        const std::function<void(int _Index)> &_Editors);
    void Finish();

    // A key of a numbered object: Key("CAM", 2, ":CFG.NAME") is "CAM2:CFG.NAME".
    static QString Key(const char *_Object, int _Index, const char *_Rest);

private:
    QWidget *Column(QHBoxLayout *_Layout);

    QWidget *m_Page;
    QWidget *m_Left;
    QWidget *m_Right;
};
