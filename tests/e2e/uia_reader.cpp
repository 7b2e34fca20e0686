// Reads the running game through UI Automation, as a screen reader on Windows
// does, and plays two games from it:
//
//   uia_reader.exe [SECONDS]
//
// The first from the keys: it reads the title window's name and description,
// presses Enter (its own SendInput), reads the play window's, presses Up, Page
// Up, Tab and Space, and reads the play window's description until it says
// the throw and then the ending; it closes the play window as its close box
// does and reads the title again. The second from the controls: it looks for
// the power bar and the throw button among the play window's children, its
// descendants, or where the focus is, reads the bar's RangeValue (or its
// Value) at rest, after Up and after Page Up, and throws with the button's
// Invoke (or its default action), which the description then says. Each wait
// lasts up to SECONDS (30 unless told), each call into the game 10 s.
//
// It prints one fact a line, UTF-8: "read: ..." for what it read, "not read:
// ..." for what UI Automation gave no answer to (the call and its result: an
// error, no return, or a function this Wine does not implement), and "FAIL:
// ..." before it exits with 1 for what it read wrong or could not go on
// without. It uses the node API of uiautomationcore.dll, found at run time:
// MinGW-w64 declares none of it.

#include <windows.h>

#include <oleauto.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Not in MinGW-w64's headers: the control types read here, and the node API's
// types (UIAutomationCoreApi.h; MinGW-w64's own declares a few of them in C
// that C++ cannot read, a parameter named `new`).
DECLARE_HANDLE(HUIANODE);
DECLARE_HANDLE(HUIAPATTERNOBJECT);
constexpr int kButtonControlType = 50000;
constexpr int kScrollBarControlType = 50014;
constexpr int kWindowControlType = 50032;

enum ConditionType { ConditionType_True = 0 };
struct UiaCondition {
    ConditionType ConditionType;
};
enum TreeScope { TreeScope_Element = 1 };
struct UiaFindParams {
    int MaxDepth;
    BOOL FindFirst;
    BOOL ExcludeRoot;
    UiaCondition *pFindCondition;
};
enum AutomationElementMode { AutomationElementMode_Full = 1 };
struct UiaCacheRequest {
    UiaCondition *pViewCondition;
    TreeScope Scope;
    PROPERTYID *pProperties;
    int cProperties;
    PATTERNID *pPatterns;
    int cPatterns;
    AutomationElementMode automationElementMode;
};

using NodeFromHandle = HRESULT(WINAPI *)(HWND, HUIANODE *);
using GetPropertyValue = HRESULT(WINAPI *)(HUIANODE, PROPERTYID, VARIANT *);
using Navigate = HRESULT(WINAPI *)(HUIANODE, NavigateDirection, UiaCondition *, UiaCacheRequest *, SAFEARRAY **,
                                   BSTR *);
using NodeFromVariant = HRESULT(WINAPI *)(VARIANT *, HUIANODE *);
using NodeRelease = BOOL(WINAPI *)(HUIANODE);
using Find = HRESULT(WINAPI *)(HUIANODE, UiaFindParams *, UiaCacheRequest *, SAFEARRAY **, SAFEARRAY **,
                               SAFEARRAY **);
using NodeFromFocus = HRESULT(WINAPI *)(UiaCacheRequest *, SAFEARRAY **, BSTR *);
using GetPatternProvider = HRESULT(WINAPI *)(HUIANODE, PATTERNID, HUIAPATTERNOBJECT *);
using PatternRelease = BOOL(WINAPI *)(HUIAPATTERNOBJECT);
using PatternCall = HRESULT(WINAPI *)(HUIAPATTERNOBJECT);

struct Uia {
    HMODULE dll = nullptr;
    NodeFromHandle nodeFromHandle = nullptr;
    GetPropertyValue getPropertyValue = nullptr;
    Navigate navigate = nullptr;
    NodeFromVariant nodeFromVariant = nullptr;
    NodeRelease nodeRelease = nullptr;
    NodeFromFocus nodeFromFocus = nullptr;
    Find find = nullptr;
    GetPatternProvider getPatternProvider = nullptr;
    PatternRelease patternRelease = nullptr;
    PatternCall invoke = nullptr;
    PatternCall doDefaultAction = nullptr;
};

Uia uia;
DWORD waitMs = 30000;
// How long a call into the game's process may take before it is given up.
constexpr DWORD kCallMs = 10000;
constexpr DWORD kPollMs = 100;

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

void say(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::string &what)
{
    say("FAIL: " + what);
    std::exit(1);
}

std::string hex(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

// Wine's exception for a function it exports but does not implement; its
// second parameter names the function.
constexpr DWORD kWineStub = 0x80000100;

// A call that meets an unimplemented function ends its thread there, with
// this code, and says which function it was.
constexpr DWORD kStubMet = 0x57ab;

LONG CALLBACK endCallAtStub(EXCEPTION_POINTERS *exception)
{
    const EXCEPTION_RECORD &record = *exception->ExceptionRecord;
    if (record.ExceptionCode != kWineStub || record.NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    say("not read: the call meets " + std::string(reinterpret_cast<const char *>(record.ExceptionInformation[0]))
        + "." + reinterpret_cast<const char *>(record.ExceptionInformation[1]) + ", which this Wine does not implement");
    ExitThread(kStubMet);
}

// Runs a call into the game's process on a thread of its own and says
// whether it returned within `waitMs`: a call that does not is left hanging
// (with what it writes to), and what it was for is not read.
bool returned(const std::string &what, std::function<void()> call)
{
    auto job = new std::function<void()>(std::move(call));
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [](void *parameter) -> DWORD {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            auto *job = static_cast<std::function<void()> *>(parameter);
            (*job)();
            delete job;
            return 0;
        },
        job, 0, nullptr);
    if (!thread)
        fail("no thread for " + what);
    const bool ended = WaitForSingleObject(thread, kCallMs) == WAIT_OBJECT_0;
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    if (!ended)
        say("not read: " + what + " (the call did not return within " + std::to_string(kCallMs / 1000) + " s)");
    else if (code == kStubMet)
        say("not read: " + what);
    return ended && code != kStubMet;
}

template<typename Function>
void find(Function &function, const char *name, bool needed)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(uia.dll, name)));
    if (!function && needed)
        fail(std::string("uiautomationcore.dll exports no ") + name);
    if (!function)
        say(std::string("not read: uiautomationcore.dll exports no ") + name);
}

void loadUia()
{
    uia.dll = LoadLibraryW(L"uiautomationcore.dll");
    if (!uia.dll)
        fail("no uiautomationcore.dll to load");
    find(uia.nodeFromHandle, "UiaNodeFromHandle", true);
    find(uia.getPropertyValue, "UiaGetPropertyValue", true);
    find(uia.navigate, "UiaNavigate", true);
    find(uia.nodeFromVariant, "UiaHUiaNodeFromVariant", true);
    find(uia.nodeRelease, "UiaNodeRelease", true);
    find(uia.nodeFromFocus, "UiaNodeFromFocus", true);
    find(uia.find, "UiaFind", true);
    find(uia.getPatternProvider, "UiaGetPatternProvider", false);
    find(uia.patternRelease, "UiaPatternRelease", false);
    find(uia.invoke, "InvokePattern_Invoke", false);
    find(uia.doDefaultAction, "LegacyIAccessiblePattern_DoDefaultAction", false);
}

// A node of the tree, released with it.
class Node
{
public:
    explicit Node(HUIANODE node = nullptr) : m_node(node) {}
    Node(Node &&other) noexcept : m_node(other.m_node) { other.m_node = nullptr; }
    Node &operator=(Node &&other) noexcept
    {
        std::swap(m_node, other.m_node);
        return *this;
    }
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;
    ~Node()
    {
        if (m_node)
            uia.nodeRelease(m_node);
    }
    HUIANODE get() const { return m_node; }
    explicit operator bool() const { return m_node != nullptr; }

private:
    HUIANODE m_node;
};

// A property's value, or why there is none: `read` is false when the call
// failed or gave no value of the type asked for.
struct Property {
    bool read = false;
    std::wstring text;
    double number = 0;
    bool flag = false;
    std::string why;
};

Property property(const Node &node, PROPERTYID id)
{
    Property out;
    VARIANT value;
    VariantInit(&value);
    const HRESULT result = uia.getPropertyValue(node.get(), id, &value);
    if (FAILED(result)) {
        out.why = "UiaGetPropertyValue gave " + hex(result);
        return out;
    }
    out.read = true;
    switch (value.vt) {
    case VT_BSTR:
        out.text.assign(value.bstrVal, SysStringLen(value.bstrVal));
        break;
    case VT_I4:
        out.number = value.lVal;
        break;
    case VT_R8:
        out.number = value.dblVal;
        break;
    case VT_BOOL:
        out.flag = value.boolVal != VARIANT_FALSE;
        break;
    case VT_UNKNOWN:
        // The reserved "not supported" value.
        out.read = false;
        out.why = "UiaGetPropertyValue gave the not-supported value";
        break;
    default:
        out.read = false;
        out.why = "UiaGetPropertyValue gave a VARIANT of type " + std::to_string(value.vt);
        break;
    }
    VariantClear(&value);
    return out;
}

std::wstring text(const Node &node, PROPERTYID id, const char *what)
{
    const Property value = property(node, id);
    if (!value.read)
        fail(std::string("the ") + what + " not read: " + value.why);
    return value.text;
}

int controlType(const Node &node)
{
    const Property value = property(node, UIA_ControlTypePropertyId);
    if (!value.read)
        fail("a control type not read: " + value.why);
    return int(value.number);
}

const char *controlTypeName(int type)
{
    switch (type) {
    case kButtonControlType:
        return "Button";
    case kScrollBarControlType:
        return "ScrollBar";
    case kWindowControlType:
        return "Window";
    default:
        return "another";
    }
}

// The node that a call of the node API gives in its requested data (the
// first element of its first row), or none, saying why.
using NodeCall = std::function<HRESULT(UiaCacheRequest *, SAFEARRAY **, BSTR *)>;

Node requestedNode(const std::string &what, NodeCall call)
{
    // What the call writes lives as long as a call left hanging might.
    struct Answer {
        SAFEARRAY *data = nullptr;
        BSTR tree = nullptr;
        HRESULT result = E_FAIL;
    };
    auto answer = std::make_shared<Answer>();
    if (!returned(what, [answer, call] {
            static UiaCondition all{ConditionType_True};
            static UiaCacheRequest request{&all, TreeScope_Element, nullptr, 0, nullptr, 0, AutomationElementMode_Full};
            answer->result = call(&request, &answer->data, &answer->tree);
        }))
        return Node();
    SysFreeString(answer->tree);
    SAFEARRAY *data = answer->data;
    if (FAILED(answer->result) || !data) {
        if (FAILED(answer->result))
            say("not read: " + what + " (it gave " + hex(answer->result) + ")");
        return Node();
    }
    Node found;
    LONG indices[2] = {0, 0};
    VARIANT element;
    VariantInit(&element);
    if (SUCCEEDED(SafeArrayGetElement(data, indices, &element))) {
        HUIANODE handle = nullptr;
        if (SUCCEEDED(uia.nodeFromVariant(&element, &handle)))
            found = Node(handle);
        else
            VariantClear(&element);
    }
    SafeArrayDestroy(data);
    if (!found)
        say("not read: " + what + " (no node in what it gave)");
    return found;
}

Node navigate(const Node &node, NavigateDirection direction)
{
    const HUIANODE from = node.get();
    const std::string what = direction == NavigateDirection_FirstChild ? "UiaNavigate to the first child"
                                                                       : "UiaNavigate to the next sibling";
    return requestedNode(what, [from, direction](UiaCacheRequest *request, SAFEARRAY **data, BSTR *tree) {
        static UiaCondition all{ConditionType_True};
        return uia.navigate(from, direction, &all, request, data, tree);
    });
}

// Every node below NODE that UiaFind gives.
std::vector<Node> descendants(const Node &node)
{
    struct Answer {
        SAFEARRAY *data = nullptr;
        SAFEARRAY *offsets = nullptr;
        SAFEARRAY *trees = nullptr;
        HRESULT result = E_FAIL;
    };
    auto answer = std::make_shared<Answer>();
    const HUIANODE from = node.get();
    std::vector<Node> found;
    if (!returned("UiaFind of the play window's descendants", [answer, from] {
            static UiaCondition all{ConditionType_True};
            static UiaCacheRequest request{&all, TreeScope_Element, nullptr, 0, nullptr, 0, AutomationElementMode_Full};
            static UiaFindParams params{-1, FALSE, TRUE, &all};
            answer->result = uia.find(from, &params, &request, &answer->data, &answer->offsets, &answer->trees);
        }))
        return found;
    if (FAILED(answer->result) || !answer->data) {
        say("not read: UiaFind of the play window's descendants (it gave " + hex(answer->result)
            + (answer->data ? ")" : ", no node)"));
        return found;
    }
    LONG low = 0, high = -1;
    SafeArrayGetLBound(answer->data, 1, &low);
    SafeArrayGetUBound(answer->data, 1, &high);
    for (LONG row = low; row <= high; ++row) {
        LONG indices[2] = {row, 0};
        VARIANT element;
        VariantInit(&element);
        HUIANODE handle = nullptr;
        if (SUCCEEDED(SafeArrayGetElement(answer->data, indices, &element))
            && SUCCEEDED(uia.nodeFromVariant(&element, &handle)))
            found.emplace_back(handle);
        else
            VariantClear(&element);
    }
    SafeArrayDestroy(answer->data);
    if (answer->offsets)
        SafeArrayDestroy(answer->offsets);
    if (answer->trees)
        SafeArrayDestroy(answer->trees);
    return found;
}

Node focused()
{
    return requestedNode("UiaNodeFromFocus", [](UiaCacheRequest *request, SAFEARRAY **data, BSTR *tree) {
        return uia.nodeFromFocus(request, data, tree);
    });
}

HWND waitForWindow(const wchar_t *caption)
{
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    while (GetTickCount64() < deadline) {
        if (HWND window = FindWindowW(nullptr, caption); window && IsWindowVisible(window))
            return window;
        Sleep(kPollMs);
    }
    fail("no window named '" + utf8(caption) + "' within " + std::to_string(waitMs / 1000) + " s");
}

Node windowNode(HWND window, const wchar_t *caption)
{
    HUIANODE handle = nullptr;
    const HRESULT result = uia.nodeFromHandle(window, &handle);
    if (FAILED(result) || !handle)
        fail("UiaNodeFromHandle for '" + utf8(caption) + "' gave " + hex(result));
    Node node(handle);
    const int type = controlType(node);
    const std::wstring name = text(node, UIA_NamePropertyId, "window's name");
    const std::wstring description = text(node, UIA_FullDescriptionPropertyId, "window's description");
    say("read: window " + std::string(controlTypeName(type)) + " '" + utf8(name) + "', description '"
        + utf8(description) + "'");
    if (type != kWindowControlType || name != caption || description.empty())
        fail("the window '" + utf8(caption) + "' is not a Window of that name with a description");
    return node;
}

void press(WORD key)
{
    INPUT inputs[2] = {};
    for (INPUT &input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    if (SendInput(2, inputs, sizeof(INPUT)) != 2)
        fail("SendInput could not press a key");
}

void bringForward(HWND window)
{
    SetForegroundWindow(window);
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    while (GetForegroundWindow() != window) {
        if (GetTickCount64() > deadline)
            fail("the window did not come to the foreground for the keys");
        Sleep(kPollMs);
    }
}

// The play window's power bar and throw button, its children.
struct Controls {
    Node bar;
    Node button;
};

// Keeps the node as the power bar or the throw button if it is one, saying
// what it is.
void keep(Node node, Controls &controls, const char *how)
{
    if (!node)
        return;
    const int type = controlType(node);
    const std::wstring name = text(node, UIA_NamePropertyId, "control's name");
    say("read: " + std::string(how) + " " + controlTypeName(type) + " '" + utf8(name) + "'");
    if (type == kScrollBarControlType && name == L"投げる強さ")
        controls.bar = std::move(node);
    else if (type == kButtonControlType && name == L"枕を投げる")
        controls.button = std::move(node);
}

// By the tree's children first; where those are not read, by the focus, as
// Tab moves it (the power bar has it when the window opens).
Controls controlsOf(const Node &window)
{
    Controls found;
    Node child = navigate(window, NavigateDirection_FirstChild);
    while (child) {
        Node next = navigate(child, NavigateDirection_NextSibling);
        keep(std::move(child), found, "child");
        child = std::move(next);
    }
    if (found.bar && found.button)
        return found;
    say("not read: the play window's controls as its children; looked for among its descendants instead");
    for (Node &node : descendants(window))
        keep(std::move(node), found, "descendant");
    if (found.bar && found.button)
        return found;
    say("not read: the play window's controls as its descendants; read through the focus instead");
    Node first = focused();
    if (!first) {
        say("not read: the power bar and the throw button, reached by no call");
        return found;
    }
    keep(std::move(first), found, "focused");
    press(VK_TAB);
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    while (!found.button && GetTickCount64() < deadline) {
        keep(focused(), found, "focused after Tab");
        if (!found.button)
            Sleep(kPollMs);
    }
    press(VK_TAB);
    return found;
}

// The power as the bar's RangeValue gives it, else as its Value's text; says
// once which one is read and, the first time, what could not be.
struct PowerReader {
    bool fromRange = true;
    bool told = false;

    bool read(const Node &bar, int &power)
    {
        if (fromRange) {
            const Property range = property(bar, UIA_RangeValueValuePropertyId);
            if (range.read) {
                power = int(range.number + 0.5);
                return true;
            }
            say("not read: the power bar's RangeValue.Value (" + range.why + "); reading its Value instead");
            fromRange = false;
        }
        const Property value = property(bar, UIA_ValueValuePropertyId);
        if (!value.read || value.text.empty()) {
            say("not read: the power bar's Value.Value (" + (value.read ? std::string("empty") : value.why) + ")");
            return false;
        }
        power = _wtoi(value.text.c_str());
        return true;
    }

    const char *source() const { return fromRange ? "RangeValue.Value" : "Value.Value"; }
};

// Reads the power until it is `expected`; says false when it cannot be read
// at all, and fails when it reads another.
bool expectPower(PowerReader &reader, const Node &bar, int expected, const char *after)
{
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    int power = -1;
    while (true) {
        if (!reader.read(bar, power))
            return false;
        if (power == expected)
            break;
        if (GetTickCount64() > deadline)
            fail("the power after " + std::string(after) + ": " + std::to_string(power) + ", not "
                 + std::to_string(expected));
        Sleep(kPollMs);
    }
    say("read: " + std::string(after) + ", " + reader.source() + " " + std::to_string(power));
    return true;
}

void readRange(const Node &bar)
{
    const Property minimum = property(bar, UIA_RangeValueMinimumPropertyId);
    const Property maximum = property(bar, UIA_RangeValueMaximumPropertyId);
    if (minimum.read && maximum.read)
        say("read: the power bar's RangeValue from " + std::to_string(int(minimum.number)) + " to "
            + std::to_string(int(maximum.number)));
    else
        say("not read: the power bar's RangeValue.Minimum and Maximum (" + minimum.why + "; " + maximum.why + ")");
}

// Calls the pattern's call on the node; says what could not be done.
bool callPattern(const Node &node, PATTERNID pattern, PatternCall call, const char *what)
{
    if (!uia.getPatternProvider || !uia.patternRelease || !call) {
        say(std::string("not read: ") + what + " (uiautomationcore.dll lacks a call for it)");
        return false;
    }
    struct Answer {
        HRESULT found = E_FAIL;
        HRESULT called = E_FAIL;
    };
    auto answer = std::make_shared<Answer>();
    const HUIANODE from = node.get();
    if (!returned(what, [answer, from, pattern, call] {
            HUIAPATTERNOBJECT object = nullptr;
            answer->found = uia.getPatternProvider(from, pattern, &object);
            if (SUCCEEDED(answer->found) && !object)
                answer->found = E_NOINTERFACE;
            if (FAILED(answer->found))
                return;
            answer->called = call(object);
            uia.patternRelease(object);
        }))
        return false;
    if (FAILED(answer->found) || FAILED(answer->called)) {
        say(std::string("not read: ") + what + " (" + (FAILED(answer->found) ? "UiaGetPatternProvider" : "the call")
            + " gave " + hex(FAILED(answer->found) ? answer->found : answer->called) + ")");
        return false;
    }
    return true;
}

bool startsWith(const std::wstring &text, const std::wstring &start)
{
    return text.compare(0, start.size(), start) == 0;
}

// Reads the play window's description until it begins with `start`, saying
// each new one it reads on the way.
std::wstring waitForDescription(const Node &window, const std::wstring &start, std::wstring &last, DWORD ms)
{
    const ULONGLONG deadline = GetTickCount64() + ms;
    while (true) {
        const std::wstring description = text(window, UIA_FullDescriptionPropertyId, "play window's description");
        if (description != last) {
            say("read: the play window's description '" + utf8(description) + "'");
            last = description;
        }
        if (startsWith(description, start))
            return description;
        if (GetTickCount64() > deadline)
            fail("no description beginning '" + utf8(start) + "' within " + std::to_string(ms / 1000) + " s");
        Sleep(kPollMs);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1)
        waitMs = DWORD(std::atoi(argv[1])) * 1000;
    // Lines end in LF alone, as the shell that reads them expects.
    _setmode(_fileno(stdout), _O_BINARY);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    AddVectoredExceptionHandler(1, endCallAtStub);
    loadUia();

    // The first game is played from the keys, as a player who hears the
    // windows' descriptions plays it; the second from the controls that UI
    // Automation reaches. A call into the game that never returns can leave
    // every later one waiting, so the first game asks for no control.
    const wchar_t *const titleCaption = L"Quillaby";
    const wchar_t *const playCaption = L"Orsolen\u3000Quillaby";
    const std::wstring thrown = L"強さ110で枕を投げました。";
    std::wstring last;

    HWND titleWindow = waitForWindow(titleCaption);
    windowNode(titleWindow, titleCaption);
    bringForward(titleWindow);
    press(VK_RETURN);
    HWND playWindow = waitForWindow(playCaption);
    {
        const Node play = windowNode(playWindow, playCaption);
        bringForward(playWindow);
        for (WORD key : {VK_UP, VK_PRIOR, VK_TAB, VK_SPACE})
            press(key);
        say("read: Up, Page Up, Tab and Space pressed");
        waitForDescription(play, thrown, last, waitMs);
        const std::wstring ending = waitForDescription(play, L"ゲーム終了: ", last, waitMs + 30000);
        say("read: the ending '" + utf8(ending.substr(0, ending.find(L" 枕投げの場。"))) + "'");
    }
    // Closed as its close box closes it: the title comes back.
    PostMessageW(playWindow, WM_CLOSE, 0, 0);
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    while (IsWindow(playWindow) && IsWindowVisible(playWindow) && GetTickCount64() < deadline)
        Sleep(kPollMs);
    titleWindow = waitForWindow(titleCaption);
    windowNode(titleWindow, titleCaption);

    bringForward(titleWindow);
    press(VK_RETURN);
    playWindow = waitForWindow(playCaption);
    const Node play = windowNode(playWindow, playCaption);
    bringForward(playWindow);
    const Controls controls = controlsOf(play);
    if (!controls.bar || !controls.button) {
        say("not read: the power bar's RangeValue or Value, the throw button's Invoke or default action "
            "(the controls not reached)");
        return 0;
    }
    PowerReader power;
    bool readable = expectPower(power, controls.bar, 0, "at rest");
    if (readable)
        readRange(controls.bar);
    press(VK_UP);
    readable = readable && expectPower(power, controls.bar, 10, "after Up");
    press(VK_PRIOR);
    readable = readable && expectPower(power, controls.bar, 110, "after Page Up");
    if (!readable)
        say("not read: the power at rest, after Up and after Page Up (Up and Page Up pressed all the same)");
    if (callPattern(controls.button, UIA_InvokePatternId, uia.invoke, "the throw button's Invoke"))
        say("read: the throw button's Invoke done");
    else if (callPattern(controls.button, UIA_LegacyIAccessiblePatternId, uia.doDefaultAction,
                         "the throw button's default action"))
        say("read: the throw button's default action done");
    else
        return 0;
    // The throw, said in the window's description: what shows it was taken.
    last.clear();
    waitForDescription(play, thrown, last, waitMs);
    return 0;
}
