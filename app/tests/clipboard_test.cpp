// clipboard_read_text and clipboard_write_formats: the marker rules, the command's waiting rules
// with an in-process fake clipboard, and the GTK clipboard itself under a private Xvfb server when
// one is installed.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/host/headless_host.hpp"
#include "app/services/runtime.hpp"
#include "app/services/state.hpp"
#include "platform/clipboard.hpp"

// The environment block that posix_spawn hands to Xvfb further down; POSIX leaves its declaration
// to the program.
extern char** environ;

namespace clipboard_test {
namespace {

using namespace vl;
using namespace vl::app;

TEST(ClipboardMarkers, ConcealedTransientAndPasswordHint) {
    using platform::password_hint_is_secret;
    using platform::targets_mark_concealed;
    EXPECT_TRUE(targets_mark_concealed({"UTF8_STRING", "org.nspasteboard.ConcealedType"}));
    EXPECT_TRUE(targets_mark_concealed({"org.nspasteboard.TransientType"}));
    // The hint target alone marks nothing, because its presence does not say secret or public; its
    // value has to be judged by password_hint_is_secret.
    EXPECT_FALSE(targets_mark_concealed({"UTF8_STRING", "TEXT", "x-kde-passwordManagerHint"}));
    EXPECT_TRUE(password_hint_is_secret("secret"));
    // The view is seven bytes long, so the closing NUL is part of the value: a hint that carries
    // its C terminator must still count as secret.
    EXPECT_TRUE(password_hint_is_secret(std::string_view("secret\0", 7)));
    EXPECT_FALSE(password_hint_is_secret("public"));
    EXPECT_FALSE(password_hint_is_secret(""));
}

// Answers as told; never answers when `answer` is unset and `drop` is false.
struct FakeClipboard : platform::Clipboard {
    std::optional<std::string> text;
    bool concealed = false;
    bool answer = true;
    bool drop = false;
    void read_text(bool skip, std::function<void(std::optional<std::string>)> done) override {
        if (drop) return;  // `done` is destroyed unanswered
        if (!answer) {
            // Holding the callback keeps it alive, so the waiting command sees neither an answer
            // nor a destroyed callback and has to run into its own deadline.
            pending = std::move(done);
            return;
        }
        // A concealed text that is skipped and a text that was never set both arrive as an empty
        // optional, so the command cannot tell them apart.
        done(skip && concealed ? std::nullopt : text);
    }
    std::function<void(std::optional<std::string>)> pending;

    bool refuse = false;
    std::optional<std::string> wrote_text, wrote_html, wrote_rtf;
    std::optional<Written> write_formats(std::string t, std::optional<std::string> html,
                                         std::optional<std::string> rtf) override {
        // Refusing comes before the assignments, so the wrote_ fields keep what the last accepted
        // write left in them.
        if (refuse) return std::nullopt;
        wrote_text = std::move(t);
        wrote_html = std::move(html);
        wrote_rtf = std::move(rtf);
        // The answer is taken from the stored members, since the parameters have been moved from
        // by now.
        return Written{wrote_html.has_value(), wrote_rtf.has_value()};
    }
};

class ClipboardCommand : public ::testing::Test {
  protected:
    // Members are built in declaration order, so the states, host and runtime exist before the
    // dispatcher that is given them; table() is static and can run this early.
    ClipboardCommand() : states_({}, false, true), dispatcher_(states_, host_, runtime_, table()) {}
    ~ClipboardCommand() override {
        // The installed clipboard belongs to the process, not to the fixture. Without this reset a
        // fake would stay in place for the next test, and the one that expects an error without a
        // clipboard depends on none being there.
        platform::install_clipboard(nullptr);
        runtime_.shutdown();
    }
    static CommandTable table() {
        CommandTable t;
        register_all_commands(t);
        return t;
    }
    Outcome read(bool skip) {
        Call c;
        c.name = "clipboard_read_text";
        c.args = {{"skipConcealed", skip}};
        return call_and_wait(dispatcher_, std::move(c));
    }
    Outcome write(nlohmann::json formats) {
        Call c;
        c.name = "clipboard_write_formats";
        // The value goes in unchecked, so a test can also send something that is not an object,
        // such as the string "text".
        c.args = {{"formats", std::move(formats)}};
        return call_and_wait(dispatcher_, std::move(c));
    }
    States states_;
    HeadlessHost host_;
    Runtime runtime_;
    Dispatcher dispatcher_;
};

TEST_F(ClipboardCommand, AnswersNullForConcealedAndErrorsWithoutClipboard) {
    // This has to run before the fake is installed: it is the case of no clipboard at all.
    EXPECT_EQ(std::get<VlError>(read(false)).code, ErrorCode::io);
    auto fake = std::make_shared<FakeClipboard>();
    fake->text = "hunter2";
    fake->concealed = true;
    platform::install_clipboard(fake);
    EXPECT_EQ(std::get<Reply>(read(true)).data, "null");
    EXPECT_EQ(std::get<Reply>(read(false)).data, "\"hunter2\"");
    fake->text.reset();
    EXPECT_EQ(std::get<Reply>(read(false)).data, "null");
    // The callback is now destroyed without a call. The command must notice that and answer with
    // an internal error, not with the io error of an owner that stays silent.
    fake->drop = true;
    EXPECT_EQ(std::get<VlError>(read(false)),
              VlError(ErrorCode::internal, "the clipboard read was dropped"));
}

TEST_F(ClipboardCommand, WriteFormatsChecksBeforeTouchingTheClipboard) {
    using nlohmann::json;
    // std::get throws when the outcome holds a reply, so a write that succeeds by mistake fails
    // the test here.
    auto bad = [](Outcome out) { return std::get<VlError>(out); };
    // Without a display the checks still come first.
    EXPECT_EQ(bad(write({{"text", "x"}, {"rtf", "{\\rt"}})),
              VlError::invalid_input("RTF data must start with {\\rtf"));
    // With the bad RTF gone the checks pass, and the call gets as far as the missing clipboard.
    EXPECT_EQ(bad(write({{"text", "x"}})).code, ErrorCode::io);

    auto fake = std::make_shared<FakeClipboard>();
    platform::install_clipboard(fake);
    // This RTF has the right start, so it passes the prefix check; the accented letter is two
    // bytes above 127 in UTF-8 and fails the ASCII one.
    EXPECT_EQ(bad(write({{"text", "x"}, {"rtf", "{\\rtf1 \u00e9}"}})),
              VlError::invalid_input("RTF data must be 7-bit ASCII"));
    EXPECT_EQ(
        bad(write("text")).message,
        "clipboard_write_formats: argument formats: expected an object, got the string \"text\"");
    // Still unset after two refused calls, which shows that neither reached the clipboard.
    EXPECT_FALSE(fake->wrote_text);

    EXPECT_EQ(std::get<Reply>(write({{"text", "only"}})).data, R"({"html":false,"rtf":false})");
    EXPECT_EQ(fake->wrote_text, "only");
    // A null form counts as one left out: the reply says false for rtf and the fake receives no
    // value for it.
    EXPECT_EQ(std::get<Reply>(write({{"text", "t"}, {"html", "<b>t</b>"}, {"rtf", nullptr}})).data,
              R"({"html":true,"rtf":false})");
    EXPECT_EQ(fake->wrote_html, "<b>t</b>");
    EXPECT_FALSE(fake->wrote_rtf);
    EXPECT_EQ(std::get<Reply>(write({{"text", "t"}, {"html", "h"}, {"rtf", "{\\rtf1 t}"}})).data,
              R"({"html":true,"rtf":true})");
    EXPECT_EQ(fake->wrote_rtf, "{\\rtf1 t}");

    fake->refuse = true;
    EXPECT_EQ(bad(write({{"text", "t"}})),
              VlError(ErrorCode::io, "the clipboard could not be set"));
}

TEST_F(ClipboardCommand, GivesUpAfterTheDeadline) {
    auto fake = std::make_shared<FakeClipboard>();
    fake->answer = false;
    platform::install_clipboard(fake);
    auto start = std::chrono::steady_clock::now();
    auto out = read(false);
    EXPECT_EQ(std::get<VlError>(out),
              VlError(ErrorCode::io, "the application holding the clipboard did not answer"));
    // Just a lower bound is checked. A slow machine can lengthen the wait but not shorten it, so
    // an upper bound would make the test depend on load.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
}

// ---- the GTK clipboard under Xvfb -------------------------------------------------------------

class XvfbServer {
  public:
    bool start() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
        // The search starts at a number taken from the process id, so test programs running side
        // by side tend to try different displays first: process 12345 starts at 90 + 45 = 135.
        for (int n = 90 + getpid() % 100; n < 400; ++n) {
            std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            // A socket file under this name means the display number is taken, so the next one is
            // tried.
            if (access(sock.c_str(), F_OK) == 0) continue;
            display_ = ":" + std::to_string(n);
            std::vector<std::string> args = {"/usr/bin/Xvfb", display_, "-nolisten", "tcp",
                                             "-screen",       "0",      "640x480x24"};
            std::vector<char*> argv;
            // The pointers lead into the strings of args, which must therefore stay unchanged
            // until posix_spawn has returned.
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
                return false;
            // The server needs a moment to listen, so its socket is polled for up to 100 times 50
            // ms, about five seconds. After a timeout pid_ stays set, and the destructor still
            // stops the process.
            for (int i = 0; i < 100; ++i) {
                if (access(sock.c_str(), F_OK) == 0) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return false;
        }
        return false;
    }
    ~XvfbServer() {
        // The guard matters: kill with -1 would signal every process the user may signal. waitpid
        // then reaps the child so that no zombie is left.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// What the test puts on the clipboard. GTK is given its address, not a copy, and calls offer_get
// for the bytes when a reader asks for them.
struct Offer {
    std::string text;
    std::optional<std::string> hint;
};

void offer_get(GtkClipboard*, GtkSelectionData* sel, guint info, gpointer data) {
    auto* offer = static_cast<Offer*>(data);
    // info is the third value of the GtkTargetEntry asked for: 1 for the hint, 0 for the text. The
    // hint is dereferenced unchecked, so an offer listed with that target must have one.
    if (info == 1)
        gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8,
                               reinterpret_cast<const guchar*>(offer->hint->data()),
                               static_cast<gint>(offer->hint->size()));
    else
        gtk_selection_data_set_text(sel, offer->text.c_str(), -1);
}

std::optional<std::string> read_gtk(bool skip) {
    // Two layers: the outer one is empty until the callback runs, the inner one is empty when the
    // answer is that there is no text to give.
    std::optional<std::optional<std::string>> result;
    platform::make_gtk_clipboard()->read_text(
        skip, [&](std::optional<std::string> t) { result = std::move(t); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // This process is both owner and reader of the clipboard, so its main loop has to turn for
    // either side to move. The iteration does not block, so the deadline is checked even when no
    // event arrives.
    while (!result && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
    // The marker text keeps a timeout from looking like the empty answer that a concealed text
    // gives.
    return result.value_or(std::optional<std::string>("<no answer>"));
}

// GTK opens its display once per process, so every GTK test (and every repeat) shares one Xvfb
// server, stopped when the test program exits.
bool gtk_on_xvfb() {
    static XvfbServer server;
    // Set up once, so a failed start is remembered too and later tests skip without trying again.
    static const bool ready = [] {
        if (!server.start()) return false;
        // Both variables must be settled before gtk_init_check, which opens the display; otherwise
        // GTK could connect to the desktop the tests were started from.
        setenv("DISPLAY", server.display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        return static_cast<bool>(gtk_init_check(nullptr, nullptr));
    }();
    return ready;
}

class GtkClipboardOnX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!gtk_on_xvfb()) GTEST_SKIP() << "Xvfb is not available";
    }
};

TEST_F(GtkClipboardOnX11, HonoursThePasswordManagerHint) {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);

    Offer secret{"s3cr3t", "secret"};
    GtkTargetEntry with_hint[] = {{const_cast<gchar*>("UTF8_STRING"), 0, 0},
                                  {const_cast<gchar*>("x-kde-passwordManagerHint"), 0, 1}};
    ASSERT_TRUE(gtk_clipboard_set_with_data(cb, with_hint, 2, offer_get, nullptr, &secret));
    EXPECT_EQ(read_gtk(true), std::nullopt);
    // The same offer gives its text when concealment is ignored, so the empty answer above came
    // from the hint and not from a failed read.
    EXPECT_EQ(read_gtk(false), "s3cr3t");

    // Same targets, other hint value: the text must come through, since the presence of the hint
    // target is not enough to hide it.
    Offer plain{"hello clipboard", "public"};
    ASSERT_TRUE(gtk_clipboard_set_with_data(cb, with_hint, 2, offer_get, nullptr, &plain));
    EXPECT_EQ(read_gtk(true), "hello clipboard");
}

std::optional<std::string> read_target(const char* target) {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // The wait runs the main loop, which lets this process answer its own request. The result
    // belongs to the caller, so the bytes are copied before it is freed.
    GtkSelectionData* sel = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern(target, FALSE));
    if (!sel) return std::nullopt;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(sel, &length);
    std::optional<std::string> out;
    // A negative length means the data could not be fetched; a length of zero is a valid empty
    // value.
    if (bytes && length >= 0) out.emplace(reinterpret_cast<const char*>(bytes), length);
    gtk_selection_data_free(sel);
    return out;
}

std::vector<std::string> offered_targets() {
    GdkAtom* atoms = nullptr;
    gint n = 0;
    std::vector<std::string> names;
    if (!gtk_clipboard_wait_for_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &atoms, &n))
        return names;
    for (gint i = 0; i < n; ++i) {
        // gdk_atom_name returns a new string for each atom, to be freed apart from the array that
        // holds the atoms.
        gchar* name = gdk_atom_name(atoms[i]);
        names.emplace_back(name);
        g_free(name);
    }
    g_free(atoms);
    return names;
}

TEST_F(GtkClipboardOnX11, WritesTextHtmlAndRtfTargets) {
    auto clipboard = platform::make_gtk_clipboard();

    auto all = clipboard->write_formats("caf\u00e9", "<b>caf\u00e9</b>", "{\\rtf1 caf\\u233?}");
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->html);
    EXPECT_TRUE(all->rtf);
    auto targets = offered_targets();
    for (const char* t :
         {"UTF8_STRING", "text/plain;charset=utf-8", "text/html", "text/rtf", "application/rtf"})
        EXPECT_NE(std::find(targets.begin(), targets.end(), t), targets.end()) << t;
    EXPECT_EQ(read_target("UTF8_STRING"), "caf\u00e9");
    EXPECT_EQ(read_target("text/html"), "<b>caf\u00e9</b>");
    EXPECT_EQ(read_target("application/rtf"), "{\\rtf1 caf\\u233?}");

    // A later text-only write drops the rich targets of the one before.
    auto plain = clipboard->write_formats("plain", std::nullopt, std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->html);
    EXPECT_FALSE(plain->rtf);
    targets = offered_targets();
    EXPECT_EQ(std::find(targets.begin(), targets.end(), "text/html"), targets.end());
    EXPECT_EQ(std::find(targets.begin(), targets.end(), "text/rtf"), targets.end());
    EXPECT_EQ(read_target("UTF8_STRING"), "plain");
}

}  // namespace
}  // namespace clipboard_test
