/*
 * Turns virtual-key codes into characters and key events by built-in tables. A key sent down is
 * looked up in the current layout, passed through the dead-key composer and posted to a widget as
 * a Qt key event; the receiver can get the code back from that event. The installed list, current
 * layout, Shift state and pending accent live in one shared state, set up on first use. Changing
 * the layout drops a pending accent.
 */
#include "ui/KeyboardLayouts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>
#include <cstdlib>

namespace ui {

namespace {

// One key of a layout: what it types without and with Shift; '*' after a
// character in the tables below marks a dead key.
struct KeyDef
{
    UINT vk;
    const char16_t* normal;
    const char16_t* shifted;
};

struct Layout
{
    const char* iso;
    std::vector<KeyDef> keys;   // the keys that differ from the letters and the space
};

// Built once and never changed afterwards, so the pointers findLayout() returns into it stay
// valid.
const std::vector<Layout>& layouts()
{
    static const std::vector<Layout> list = {
        {"en",
         {{192, u"`", u"~"}, {49, u"1", u"!"}, {50, u"2", u"@"}, {51, u"3", u"#"}, {52, u"4", u"$"},
          {53, u"5", u"%"}, {54, u"6", u"^"}, {55, u"7", u"&"}, {56, u"8", u"*"}, {57, u"9", u"("},
          {48, u"0", u")"}, {189, u"-", u"_"}, {187, u"=", u"+"}, {220, u"\\", u"|"}, {219, u"[", u"{"},
          {221, u"]", u"}"}, {186, u";", u":"}, {222, u"'", u"\""}, {188, u",", u"<"}, {190, u".", u">"},
          {191, u"/", u"?"}}},
        {"de",
         {{192, u"ö", u"Ö"}, {49, u"1", u"!"}, {50, u"2", u"\""}, {51, u"3", u"§"}, {52, u"4", u"$"},
          {53, u"5", u"%"}, {54, u"6", u"&"}, {55, u"7", u"/"}, {56, u"8", u"("}, {57, u"9", u")"},
          {48, u"0", u"="}, {189, u"-", u"_"}, {187, u"+", u"*"}, {220, u"^*", u"°"}, {219, u"ß", u"?"},
          {221, u"´*", u"`*"}, {186, u"ü", u"Ü"}, {222, u"ä", u"Ä"}, {188, u",", u";"}, {190, u".", u":"},
          {191, u"#", u"'"}}},
        {"fr",
         {{192, u"ù", u"%"}, {49, u"&", u"1"}, {50, u"é", u"2"}, {51, u"\"", u"3"}, {52, u"'", u"4"},
          {53, u"(", u"5"}, {54, u"-", u"6"}, {55, u"è", u"7"}, {56, u"_", u"8"}, {57, u"ç", u"9"},
          {48, u"à", u"0"}, {187, u"=", u"+"}, {220, u"*", u"µ"}, {219, u")", u"°"}, {221, u"^*", u"¨*"},
          {186, u"$", u"£"}, {222, u"²", u""}, {188, u",", u"?"}, {190, u";", u"."}, {191, u":", u"/"}}},
    };
    return list;
}

const Layout* findLayout(const QString& iso)
{
    for (const Layout& l : layouts())
        if (iso.compare(QLatin1String(l.iso), Qt::CaseInsensitive) == 0)
            return &l;
    return nullptr;
}

KeyboardLayouts::Chars fromTable(const char16_t* s)
{
    KeyboardLayouts::Chars c;
    c.text = QString::fromUtf16(s);
    // The length test keeps a plain asterisk apart from the mark: "^*" is a dead circumflex, while
    // "*" alone is an ordinary character.
    if (c.text.size() > 1 && c.text.endsWith(QLatin1Char('*'))) {
        c.text.chop(1);
        c.dead = true;
    }
    return c;
}

struct State
{
    bool configured = false;
    QStringList installed;
    int current = 0;
    bool shiftDown = false;
    DeadKeyComposer composer;
};

State& state()
{
    static State s;
    return s;
}

QStringList defaultInstalled()
{
    QStringList list;
    // When the variable is set it decides alone, so "de" installs German without English. Without
    // it, a system locale of de_DE gives de, then en.
    if (const char* env = std::getenv("KELMORA_KEYBOARD_LAYOUTS")) {
        for (const QString& code : QString::fromLocal8Bit(env).split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (findLayout(code.trimmed()) && !list.contains(code.trimmed().toLower()))
                list << code.trimmed().toLower();
    } else {
        const QString sys = QLocale::system().name().section(QLatin1Char('_'), 0, 0).toLower();
        if (findLayout(sys))
            list << sys;
        if (!list.contains(QLatin1String("en")))
            list << QStringLiteral("en");
    }
    if (list.isEmpty())
        list << QStringLiteral("en");
    return list;
}

// Combining marks of the accents the dead keys type.
QChar combiningMark(QChar accent)
{
    // A null result tells the composer that the accent can't be combined, and both characters are
    // then typed.
    switch (accent.unicode()) {
    case u'^': return QChar(0x0302);
    case u'´': return QChar(0x0301);
    case u'`': return QChar(0x0300);
    case u'¨': return QChar(0x0308);
    case u'~': return QChar(0x0303);
    default: return QChar();
    }
}

Qt::Key qtKeyOf(UINT vk, const QString& text)
{
    // Qt's key values for capitals and digits equal these codes. The digit row therefore reports
    // its digit in every layout: code 49 is Key_1 in French too, although it types "&" there.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return Qt::Key(vk);
    switch (vk) {
    case VK_BACK: return Qt::Key_Backspace;
    case VK_RETURN: return Qt::Key_Return;
    case VK_SHIFT: return Qt::Key_Shift;
    case VK_SPACE: return Qt::Key_Space;
    case VK_DELETE: return Qt::Key_Delete;
    default: break;
    }
    if (!text.isEmpty())
        return Qt::Key(text.at(0).toUpper().unicode());
    return Qt::Key_unknown;
}

} // namespace

QStringList KeyboardLayouts::Available()
{
    QStringList list;
    for (const Layout& l : layouts())
        list << QString::fromLatin1(l.iso);
    return list;
}

QStringList KeyboardLayouts::Installed()
{
    State& s = state();
    // The defaults are worked out once, on first use; a list set earlier by SetInstalled() is not
    // replaced by them.
    if (!s.configured) {
        s.installed = defaultInstalled();
        s.configured = true;
    }
    return s.installed;
}

void KeyboardLayouts::SetInstalled(const QStringList& isoCodes)
{
    State& s = state();
    s.installed.clear();
    for (const QString& code : isoCodes)
        if (findLayout(code) && !s.installed.contains(code.toLower()))
            s.installed << code.toLower();
    if (s.installed.isEmpty())
        s.installed << QStringLiteral("en");
    s.configured = true;
    // The old index and a waiting accent belong to the previous list, so both are dropped.
    s.current = 0;
    s.composer.Reset();
}

int KeyboardLayouts::InstalledCount()
{
    return int(Installed().size());
}

int KeyboardLayouts::Current()
{
    // The installed list is never empty, so the result is a valid index from 0 up.
    return std::min(state().current, InstalledCount() - 1);
}

QString KeyboardLayouts::CurrentIsoName()
{
    return Installed().value(Current()).toUpper();
}

void KeyboardLayouts::ActivateNext()
{
    state().current = (Current() + 1) % InstalledCount();
    state().composer.Reset();
}

void KeyboardLayouts::ActivatePrevious()
{
    const int n = InstalledCount();
    // Adding n keeps the sum from going negative: from index 0 of 3 layouts, (0 + 3 - 1) % 3 gives
    // 2, the last one.
    state().current = (Current() + n - 1) % n;
    state().composer.Reset();
}

KeyboardLayouts::Chars KeyboardLayouts::ToUnicode(const QString& isoCode, UINT vk, bool shift)
{
    const Layout* layout = findLayout(isoCode);
    if (!layout)
        return {};
    // Letters have the same code in every layout here and so are missing from the tables; an
    // unknown ISO code has already returned empty.
    if (vk >= 'A' && vk <= 'Z') {
        const QChar c{char16_t(vk)};
        return {shift ? QString(c) : QString(c.toLower()), false};
    }
    if (vk == VK_SPACE)
        return {QStringLiteral(" "), false};
    for (const KeyDef& k : layout->keys)
        if (k.vk == vk)
            return fromTable(shift ? k.shifted : k.normal);
    return {};
}

UINT KeyboardLayouts::VirtualKeyOf(QChar c)
{
    if (c.isNull())
        return 0;
    const QChar up = c.toUpper();
    if (up.unicode() >= 'A' && up.unicode() <= 'Z')
        return up.unicode();
    if (c == QLatin1Char(' '))
        return VK_SPACE;
    const Layout* layout = findLayout(Installed().value(Current()));
    if (!layout)
        return 0;
    // Both Shift states are searched, and the caller isn't told which one matched: in French "1"
    // and "&" both give 49. fromTable() strips the dead-key mark, so "^" finds its dead key as
    // well.
    for (const KeyDef& k : layout->keys)
        for (const char16_t* s : {k.normal, k.shifted})
            if (fromTable(s).text == QString(c))
                return k.vk;
    return 0;
}

// A key without text leaves a waiting accent in place. A second dead key doesn't replace the first
// but is treated as the next character, so "^" twice types "^^".
QString DeadKeyComposer::Type(const KeyboardLayouts::Chars& chars)
{
    if (chars.text.isEmpty())
        return QString();
    if (chars.dead && m_pending.isEmpty()) {
        m_pending = chars.text;
        return QString();
    }
    if (m_pending.isEmpty())
        return chars.text;
    const QString accent = m_pending;
    m_pending.clear();
    if (chars.text == QLatin1String(" "))
        return accent;
    const QChar mark = combiningMark(accent.at(0));
    if (!mark.isNull() && chars.text.size() == 1) {
        // Form C joins letter and mark where Unicode has a single character for them: "´" then "e"
        // gives "é". For "^" then "x" there is none, the result stays two units long, and "^x" is
        // typed instead.
        const QString composed = (chars.text + mark).normalized(QString::NormalizationForm_C);
        if (composed.size() == 1)
            return composed;
    }
    return accent + chars.text;
}

bool SyntheticShiftDown()
{
    return state().shiftDown;
}

void SendKeyInput(UINT vk, bool keyUp, QWidget* fallback)
{
    State& s = state();
    QWidget* receiver = QApplication::focusWidget();
    if (!receiver)
        receiver = fallback;
    // Updated before shift is read below, so Shift's own press carries the Shift modifier and its
    // release doesn't.
    if (vk == VK_SHIFT)
        s.shiftDown = !keyUp;

    const bool shift = s.shiftDown;
    QString text;
    // Text is composed on key-down only; doing it on release as well would feed each key to the
    // composer twice. Return, Backspace and Delete bypass the composer, so an accent keeps waiting
    // across them.
    if (!keyUp && vk != VK_SHIFT) {
        if (vk == VK_RETURN)
            text = QStringLiteral("\r");
        else if (vk != VK_BACK && vk != VK_DELETE)
            text = s.composer.Type(KeyboardLayouts::ToUnicode(vk, shift));
    }
    // Checked this late so that the Shift state and the composer follow the keys even when no
    // widget can take the event.
    if (!receiver)
        return;
    // Taken from the key's own characters, not from the composed text, so a dead key still reports
    // a key while its text is empty.
    const Qt::Key key = qtKeyOf(vk, KeyboardLayouts::ToUnicode(vk, shift).text);
    const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
    // The event must be on the heap, because Qt's queue takes ownership of it and deletes it after
    // delivery. The code travels as the native virtual key, where VirtualKeyOfEvent() reads it.
    QCoreApplication::postEvent(receiver, new QKeyEvent(keyUp ? QEvent::KeyRelease : QEvent::KeyPress, key, mods, 0, vk, 0,
                                                        text));
}

UINT VirtualKeyOfEvent(const QKeyEvent& e)
{
    // Our own events carry their code; real ones are mapped.
    if (!e.spontaneous() && e.nativeVirtualKey() != 0)
        return e.nativeVirtualKey();
    switch (e.key()) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Delete: return VK_DELETE;
    default: break;
    }
    // Letters and digits go by the key; other keys by the first character they type, looked up in
    // the program's current layout, so a real "é" gives 50 under French and 0 under English.
    if ((e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z) || (e.key() >= Qt::Key_0 && e.key() <= Qt::Key_9))
        return UINT(e.key());
    if (!e.text().isEmpty())
        return KeyboardLayouts::VirtualKeyOf(e.text().at(0));
    return 0;
}

} // namespace ui
