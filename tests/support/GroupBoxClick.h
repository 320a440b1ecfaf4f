#pragma once
// A mouse click on the check box that a checkable group box shows as its
// title, where the style draws it.
#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>

inline QRect GroupBoxCheckRect(QGroupBox* box) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.subControls = QStyle::SC_GroupBoxCheckBox;
    option.text = box->title();
    option.features = QStyleOptionFrame::None;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox,
                                        box);
}

inline void ClickGroupBoxCheck(QGroupBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, GroupBoxCheckRect(box).center());
}
