/*
 * Tests the on-screen keyboard from its character tables up to the text it types into an edit. The
 * first tests check layout lookup, cycling through the installed layouts and dead-key composition;
 * the rest put the keyboard and its target on one page, linked by window handles in both
 * directions. Touches go to the keyboard and typed text is waited for in the edit, while the edit
 * reports its own keys back so that the keyboard can light them. The installed layouts are set by
 * a static call, so each page sets them anew.
 */
#include "TouchTestSupport.h"
#include "platform/Messages.h"
#include "support/TestSupport.h"
#include "ui/CSmallButton.h"
#include "ui/CVKBTarget.h"
#include "ui/CVirtualKB.h"
#include "ui/KeyboardLayouts.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

using namespace touchtest;
using namespace std::chrono_literals;
using ui::KeyboardLayouts;

namespace {

QString typed(const QString& iso, UINT vk, bool shift)
{
    return KeyboardLayouts::ToUnicode(iso, vk, shift).text;
}

// A page with a target edit and the keyboard under it.
struct KeyboardPage
{
    // Declared before the edit and the keyboard, because members are initialised in this order and
    // both take the page's address.
    RecordingPage page;
    CVKBTarget* edit = new CVKBTarget(&page, 1010);
    CVirtualKB* kb = new CVirtualKB(&page, 1011);

    explicit KeyboardPage(const QStringList& layouts = {"en"})
    {
        // The layouts are in place before Create() and the first show; the labels and the
        // visibility of the layout key depend on them.
        KeyboardLayouts::SetInstalled(layouts);
        page.resize(460, 260);
        edit->setGeometry(10, 10, 300, 30);
        kb->move(10, 60);
        kb->Create();
        // Both links are needed: touches are typed into targetWnd, and the edit reports the keys
        // it receives to keyboardWnd.
        kb->targetWnd = edit->GetSafeHwnd();
        edit->keyboardWnd = kb->GetSafeHwnd();
        page.show();
        edit->setFocus();
    }
    void touch(UINT vk) { click(kb->Key(vk)); }
    bool text(const QString& t) { return testsupport::waitFor([&] { return edit->text() == t; }); }
};

} // namespace

TEST(KeyboardLayouts, TablesGiveTheCharactersOfEachLayout)
{
    // An empty text means that the key gives no character, as for the unknown layout "xx". On "fr"
    // the digit row is reversed: key 49 gives "&" plain and "1" with Shift.
    const struct { const char* iso; UINT vk; bool shift; const char16_t* text; } cases[] = {
        {"en", 65, false, u"a"}, {"en", 65, true, u"A"}, {"en", 49, true, u"!"}, {"en", 222, true, u"\""},
        {"en", 32, true, u" "},  {"de", 192, false, u"ö"}, {"de", 50, true, u"\""}, {"de", 219, false, u"ß"},
        {"de", 89, false, u"y"}, {"fr", 49, false, u"&"}, {"fr", 49, true, u"1"}, {"fr", 222, true, u""},
        {"fr", 189, false, u""}, {"xx", 65, false, u""},
    };
    for (auto c : cases)
        EXPECT_EQ(typed(c.iso, c.vk, c.shift), QString::fromUtf16(c.text)) << c.iso << " " << c.vk << " " << c.shift;
    EXPECT_TRUE(KeyboardLayouts::ToUnicode("de", 221, false).dead);
    EXPECT_FALSE(KeyboardLayouts::ToUnicode("de", 222, false).dead);
}

TEST(KeyboardLayouts, InstalledLayoutsCycleAndUnknownCodesAreSkipped)
{
    // Case does not matter, so "DE" and "de" are one entry, and the unknown "xx" is left out: two
    // layouts remain, and stepping past either end wraps round.
    KeyboardLayouts::SetInstalled({"DE", "xx", "en", "de"});
    EXPECT_EQ(KeyboardLayouts::Installed(), (QStringList{"de", "en"}));
    EXPECT_EQ(KeyboardLayouts::CurrentIsoName(), "DE");
    KeyboardLayouts::ActivateNext();
    EXPECT_EQ(KeyboardLayouts::CurrentIsoName(), "EN");
    KeyboardLayouts::ActivateNext();
    EXPECT_EQ(KeyboardLayouts::CurrentIsoName(), "DE");
    KeyboardLayouts::ActivatePrevious();
    EXPECT_EQ(KeyboardLayouts::CurrentIsoName(), "EN");
    // When no known code is left the list falls back to English, so there is still a current
    // layout.
    KeyboardLayouts::SetInstalled({"zz"});
    EXPECT_EQ(KeyboardLayouts::Installed(), QStringList{"en"});
}

TEST(KeyboardLayouts, DeadKeysComposeWithTheNextCharacter)
{
    // Each sequence gets a fresh composer, so a dead key still pending in one cannot change the
    // next.
    auto compose = [](std::initializer_list<std::pair<UINT, bool>> keys) {
        ui::DeadKeyComposer c;
        QString out;
        for (auto [vk, shift] : keys)
            out += c.Type(KeyboardLayouts::ToUnicode("de", vk, shift));
        return out;
    };
    EXPECT_EQ(compose({{220, false}, {69, false}}), u"ê");
    EXPECT_EQ(compose({{221, false}, {65, true}}), u"Á");
    // A dead key followed by Space gives the accent on its own.
    EXPECT_EQ(compose({{221, true}, {32, false}}), u"`");
    EXPECT_EQ(compose({{220, false}, {88, false}}), u"^x");   // no precomposed form
    EXPECT_EQ(compose({{65, false}, {66, false}}), u"ab");
}

TEST(VirtualKeyboard, KeysAtTheirTemplatePlacesOnThePageColour)
{
    KeyboardPage t;
    EXPECT_EQ(t.kb->size(), QSize(417 + 2, 156 + 2));
    // "Q" starts row 2 at (31, 22) dialog units; Space at (73, 74), 115 wide.
    EXPECT_EQ(t.kb->Key(81)->geometry(), QRect(1 + 47, 1 + 36, 25, 24));
    EXPECT_EQ(t.kb->Key(ui::VK_SPACE)->geometry().width(), 172);
    EXPECT_FALSE(t.kb->Key(ui::VK_RETURN)->isVisible());
    EXPECT_FALSE(t.kb->LayoutKey()->isVisible());   // one layout only
    EXPECT_EQ(t.kb->Key(65)->text(), "a");
    EXPECT_EQ(t.kb->Key(ui::VK_SHIFT)->text(), "Shift");
    EXPECT_FLOAT_EQ(t.kb->Key(65)->fontSize, 9.0f);

    const QImage img = t.kb->grab().toImage();
    EXPECT_EQ(rgb(img, 0, 0), 0x000000u);       // border
    EXPECT_EQ(rgb(img, 2, 2), 0xE4F0FFu);       // page colour
    EXPECT_EQ(rgb(img, 48, 37), 0x37395Cu);     // frame of the "Q" key
}

TEST(VirtualKeyboard, TypesIntoTheTargetWithTheShiftLatch)
{
    KeyboardPage t;
    t.touch(65);
    EXPECT_TRUE(t.text("a"));
    t.touch(ui::VK_SHIFT);
    EXPECT_TRUE(testsupport::waitFor([&] { return t.kb->ShiftLatched(); }));
    EXPECT_EQ(t.kb->Key(65)->text(), "A");
    EXPECT_EQ(t.kb->Key(49)->text(), "!");
    // Both keys are touched before the next wait, so the text also shows that they arrive in
    // order.
    t.touch(65);
    t.touch(49);
    EXPECT_TRUE(t.text("aA!"));
    EXPECT_TRUE(t.kb->ShiftLatched());   // latched until touched again
    t.touch(ui::VK_SHIFT);
    EXPECT_TRUE(testsupport::waitFor([&] { return !t.kb->ShiftLatched(); }));
    // The synthetic Shift is kept outside the keyboard object, so it must go up together with the
    // latch.
    EXPECT_FALSE(ui::SyntheticShiftDown());
    EXPECT_EQ(t.kb->Key(65)->text(), "a");
    t.touch(ui::VK_SPACE);
    t.touch(49);
    EXPECT_TRUE(t.text("aA! 1"));
    t.touch(ui::VK_BACK);
    EXPECT_TRUE(t.text("aA! "));
    // With the cursor in front, Delete takes the first "a", whereas Back above took the last
    // character.
    t.edit->setCursorPosition(0);
    t.touch(ui::VK_DELETE);
    EXPECT_TRUE(t.text("A! "));
}

TEST(VirtualKeyboard, TargetKeyReportsLightTheKeys)
{
    KeyboardPage t;
    HWND kb = t.kb->GetSafeHwnd();
    // The flag given to KeyData means release: false lights the key, true puts it out.
    platform::SendMessage(kb, WM_VKB_KEY_STATE, 83, CVKBTarget::KeyData(false));
    EXPECT_TRUE(t.kb->Key(83)->highlight);
    // A held key is not typed again from the screen.
    t.touch(83);
    // Nothing is expected to arrive, so there is no condition to wait for; the pause gives a key
    // typed by mistake time to show.
    testsupport::pump(30ms);
    EXPECT_EQ(t.edit->text(), "");
    platform::SendMessage(kb, WM_VKB_KEY_STATE, 83, CVKBTarget::KeyData(true));
    EXPECT_FALSE(t.kb->Key(83)->highlight);

    // The edit reports what it receives, before it handles it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
    QApplication::sendEvent(t.edit, &press);
    EXPECT_TRUE(t.kb->Key(68)->highlight);
    EXPECT_EQ(t.edit->text(), "d");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
    QApplication::sendEvent(t.edit, &release);
    EXPECT_FALSE(t.kb->Key(68)->highlight);
}

TEST(VirtualKeyboard, LayoutKeySwitchesTheLabelsWithinTheTimerPeriod)
{
    KeyboardPage t({"en", "de"});
    ASSERT_TRUE(t.kb->LayoutKey()->isVisible());
    EXPECT_EQ(t.kb->LayoutKey()->text(), "EN");
    EXPECT_EQ(t.kb->Key(192)->text(), "`");
    click(t.kb->LayoutKey());
    // The labels follow the switch with a delay. Once the layout key reads "DE" the others are
    // read without waiting, so they must change in the same step.
    EXPECT_TRUE(testsupport::waitFor([&] { return t.kb->LayoutKey()->text() == "DE"; }));
    EXPECT_EQ(t.kb->Key(192)->text(), u"ö");
    EXPECT_EQ(t.kb->Key(220)->text(), "^");
    // A dead key composes on its way into the edit too: 220 then 69 arrive as one "ê".
    t.touch(220);
    t.touch(69);
    t.touch(192);
    EXPECT_TRUE(t.text(QString::fromUtf16(u"êö")));
}

TEST(VirtualKeyboard, WithoutATargetTouchesDoNothingAndClosingReleasesShift)
{
    // On the heap, so that the page can be deleted inside the test and the event loop run once
    // more afterwards.
    auto* t = new KeyboardPage;
    t->kb->targetWnd = 0;
    t->touch(65);
    t->touch(ui::VK_SHIFT);
    testsupport::pump(30ms);
    EXPECT_EQ(t->edit->text(), "");
    EXPECT_FALSE(ui::SyntheticShiftDown());

    t->kb->targetWnd = t->edit->GetSafeHwnd();
    t->touch(ui::VK_SHIFT);
    EXPECT_TRUE(testsupport::waitFor([&] { return t->kb->ShiftLatched(); }));
    EXPECT_TRUE(ui::SyntheticShiftDown());
    // Closed while Shift is latched: the state must be released here, as no keyboard is left to
    // release it.
    t->kb->DestroyWindow();
    EXPECT_FALSE(ui::SyntheticShiftDown());
    delete t;
    testsupport::pump(10ms);
}
