#pragma once

#include "platform/MessageWindow.h"

#include <QString>

namespace platform {

// Stands in for a user-interface thread of its own (the post-processing and
// progress threads): all contexts are served on the one GUI thread, each
// with its own message queue (PostThreadMessage), key target and, in the
// link layer, its own acquisition session, found through Current().
//
// The queue exists from construction, so messages posted before the
// context's work starts wait for it.
class UiContext : public MessageWindow
{
public:
    explicit UiContext(QString name);
    ~UiContext() override;

    DWORD GetContextId() const { return GetSafeHwnd(); }
    const QString& Name() const { return m_name; }

    HWND KeyTarget() const { return m_keyTarget; }
    void SetKeyTarget(HWND hWnd) { m_keyTarget = hWnd; }

    // The context of the main dialog; exists for the whole program.
    static UiContext& Main();
    // The context whose work runs now (Main() when no other is active).
    static UiContext& Current();

    // Makes a context current for the lifetime of the scope (nestable).
    class Scope
    {
    public:
        explicit Scope(UiContext& context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    private:
        UiContext* m_previous;
    };

private:
    QString m_name;
    HWND m_keyTarget = 0;
};

// Queues a message for a context; dropped when the context is gone.
bool PostThreadMessage(DWORD contextId, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

} // namespace platform
