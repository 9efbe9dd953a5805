// The Qt Widgets headers the window libraries share, precompiled once (tovix_widgets_pch).
// Marked as a system header: without it the compiler loses the mark the headers have on their
// own, and warns in them at the inlining sites of our code.
#pragma once
#pragma GCC system_header

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
