#include "ui/PageEnd.h"

#include "platform/MessageWindow.h"

#include <QDialog>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <utility>

namespace ui {

namespace {

// The loop a save dialog was opened from (its own loop is one deeper).
constexpr const char* SaveLoopProperty = "kelmoraOperatorSaveLoop";

bool IsOpenModal(const QDialog* d)
{
    return d->isWindow() && d->isVisible()
        && (d->windowModality() != Qt::NonModal || d->testAttribute(Qt::WA_ShowModal));
}

int Depth(const QObject* o)
{
    int depth = 0;
    for (; o; o = o->parent())
        ++depth;
    return depth;
}

} // namespace

void MarkOperatorSave(QDialog* dialog)
{
    if (dialog)
        dialog->setProperty(SaveLoopProperty, platform::LoopLevel());
}

bool IsOperatorSave(const QObject* object)
{
    return object && object->property(SaveLoopProperty).isValid();
}

std::vector<QPointer<QDialog>> OpenDialogsUnder(QWidget* page, QWidget* boxOwner)
{
    std::vector<std::pair<int, QPointer<QDialog>>> open;
    auto consider = [&open](QDialog* d) {
        if (IsOpenModal(d))
            open.emplace_back(Depth(d), d);
    };
    if (page) {
        for (QDialog* d : page->findChildren<QDialog*>())
            consider(d);
    }
    if (boxOwner) {
        // The window's own boxes, and what they opened; another page's
        // window among its children is not this page's.
        for (QDialog* box : boxOwner->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
            if (box == page || !IsOpenModal(box))
                continue;
            consider(box);
            for (QDialog* d : box->findChildren<QDialog*>())
                consider(d);
        }
    }
    // Innermost first: each loop that ends returns to one that is ending
    // too.
    std::stable_sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<QPointer<QDialog>> dialogs;
    dialogs.reserve(open.size());
    for (auto& [depth, dialog] : open)
        dialogs.push_back(dialog);
    return dialogs;
}

QDialog* OpenOperatorSave(QWidget* page, QWidget* boxOwner)
{
    QDialog* outermost = nullptr;
    for (const QPointer<QDialog>& d : OpenDialogsUnder(page, boxOwner)) {
        if (d && IsOperatorSave(d))
            outermost = d;   // innermost first: the last one is outermost
    }
    return outermost;
}

void CancelOpenDialogs(QWidget* page, QWidget* boxOwner)
{
    for (const QPointer<QDialog>& dialog : OpenDialogsUnder(page, boxOwner)) {
        if (dialog && dialog->isVisible())
            dialog->reject();
    }
}

void EndOpenDialogs(QWidget* page, QWidget* boxOwner, std::function<void()> then)
{
    if (QDialog* save = OpenOperatorSave(page, boxOwner)) {
        // The save is the operator's: its dialog and what it opened stay.
        // Once its command has returned to the loop the dialog was opened
        // from (the file written or the dialog cancelled), the rest ends.
        const int from = save->property(SaveLoopProperty).toInt();
        QPointer<QWidget> p(page);
        QPointer<QWidget> o(boxOwner);
        platform::WhenLoopsEnded(std::max(from, 1), [p, o, then = std::move(then)]() mutable {
            if (p)
                EndOpenDialogs(p, o, std::move(then));
            else if (then)
                then();
        });
        return;
    }
    CancelOpenDialogs(page, boxOwner);
    if (then)
        then();
}

std::vector<DWORD> EndRequest::Ask(const std::vector<DWORD>& running)
{
    // With none running the asker goes on at once: nothing waits.
    m_pending = !running.empty();
    std::vector<DWORD> ask;
    for (const DWORD page : running) {
        if (Asked(page))
            continue;
        m_asked.push_back(page);
        ask.push_back(page);
    }
    return ask;
}

EndRequest::Outcome EndRequest::Ended(DWORD page, bool noneRunning)
{
    Forget(page);
    if (!m_pending || !noneRunning)
        return Outcome::Waiting;
    m_pending = false;
    m_asked.clear();
    return Outcome::Completed;
}

EndRequest::Outcome EndRequest::Kept(DWORD page)
{
    if (!Asked(page))
        return Outcome::Waiting;   // no answer to anything asked
    Forget(page);
    if (!m_pending)
        return Outcome::Waiting;
    // The others asked stay asked: their questions are up or they are
    // ending; each answers by itself, to no request.
    m_pending = false;
    return Outcome::GivenUp;
}

bool EndRequest::Asked(DWORD page) const
{
    return std::find(m_asked.begin(), m_asked.end(), page) != m_asked.end();
}

void EndRequest::Forget(DWORD page)
{
    m_asked.erase(std::remove(m_asked.begin(), m_asked.end(), page), m_asked.end());
}

void DeleteWhenFree(QWidget* page, HWND handle, int homeLevel, std::function<void()> free)
{
    QPointer<QWidget> later(page);
    const int home = std::max(homeLevel, 1);
    platform::WhenHandlersReturned(handle, [later, home, free = std::move(free)]() mutable {
        platform::WhenLoopsEnded(home, [later, free = std::move(free)] {
            if (!later)
                return;
            if (free)
                free();
            else
                delete later.data();
        });
    });
}

} // namespace ui
