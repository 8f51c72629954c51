#include "app/CBrevantDlg.h"

#include "app/Globals.h"

#include <QPalette>

CBrevantDlg::CBrevantDlg(QWidget* parent)
    : QDialog(parent, Qt::Window)
{
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, g_pageBrush);
    setPalette(pal);
    setAutoFillBackground(true);
}

CBrevantDlg::~CBrevantDlg()
{
    if (g_mainWnd == GetSafeHwnd())
        g_mainWnd = 0;
}

int CBrevantDlg::DoModal()
{
    if (!OnInitDialog())
        return -1;
    const int result = exec();
    DestroyWindow();
    return result;
}

BOOL CBrevantDlg::OnInitDialog()
{
    g_mainWnd = GetSafeHwnd();
    setWindowTitle(QStringLiteral("TARVEN Kelmora"));
    setMinimumSize(g_minPageWidth, g_minPageHeight);
    resize(g_minPageWidth, g_minPageHeight);
    if (g_instrumentModel != -1) {
        // On the instrument the program is the whole screen.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setWindowState(Qt::WindowFullScreen);
    } else {
        setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
        setWindowState(Qt::WindowMaximized);
    }
    return TRUE;
}

void CBrevantDlg::OnDestroy()
{
    hide();
    if (g_mainWnd == GetSafeHwnd())
        g_mainWnd = 0;
}
