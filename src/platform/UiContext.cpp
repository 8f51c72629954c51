/*
 * Tracks whose UI work is running: a Scope swaps the global pointer and restores the former one
 * when it ends, so scopes must end in reverse order; Current() falls back to Main() on null.
 */
#include "platform/UiContext.h"

namespace platform {

namespace {
UiContext* g_current = nullptr;   // GUI thread only
}

UiContext::UiContext(QString name)
    : m_name(std::move(name))
{
}

UiContext::~UiContext()
{
    if (g_current == this)
        g_current = nullptr;
}

UiContext& UiContext::Main()
{
    // Never deleted, so it stays usable during static destruction.
    static UiContext* main = new UiContext(QStringLiteral("main"));
    return *main;
}

UiContext& UiContext::Current()
{
    return g_current ? *g_current : Main();
}

UiContext::Scope::Scope(UiContext& context)
    : m_previous(g_current)
{
    g_current = &context;
}

UiContext::Scope::~Scope()
{
    g_current = m_previous;
}

bool PostThreadMessage(DWORD contextId, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessage(static_cast<HWND>(contextId), message, wParam, lParam);
}

} // namespace platform
