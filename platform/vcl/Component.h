#pragma once
// The root of the class library: TObject, TComponent (owner tree, name, tag)
// and the event types the controls fire. Everything here lives on the UI
// thread; no member may be touched from another thread.
//
// Ownership: a component deletes the components it owns, last created
// first, so children (created after their parents by the loader) go before
// the containers that hold their widgets.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QPoint;

namespace plat {

class TObject {
public:
    virtual ~TObject() = default;
    // The kind name as the layouts spell it ("TShape"); handlers compare it.
    virtual const char* ClassName() const { return "TObject"; }
};

// Shift state flags of mouse and key events.
enum TShiftFlag : int {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};
using TShiftState = int;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TCloseAction { caNone, caHide, caFree, caMinimize };

// Owner-draw item states (flags).
enum TOwnerDrawFlag : int {
    odSelected = 0x01,
    odFocused = 0x02,
    odDisabled = 0x04,
    odComboBoxEdit = 0x08,
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// Key is the character typed; setting it to 0 swallows the key.
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
// Key is a virtual-key code; setting it to 0 swallows the key.
using TKeyEvent = std::function<void(TObject* Sender, std::uint16_t& Key, TShiftState Shift)>;

class PropValue;
class LoadContext;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const char* ClassName() const override { return "TComponent"; }

    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    TComponent* Owner() const { return m_owner; }
    int ComponentCount() const { return static_cast<int>(m_components.size()); }
    TComponent* Components(int index) const { return m_components.at(static_cast<std::size_t>(index)); }
    // By name, among the components this one owns (not recursive); case-insensitive.
    TComponent* FindComponent(std::string_view name) const;

    // Loader hooks. SetProperty answers false for a name the kind does not
    // have; a bad value throws PropError. Derived kinds handle their own
    // names and pass the rest to their base.
    virtual bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx);
    // Called by the loader for each nested object before its properties are
    // read; throws PropError when this kind cannot sit inside `parent`.
    virtual void PlaceIn(TComponent* parent);
    // After all properties and nested objects of this component are read.
    virtual void Loaded() {}

protected:
    // Frees the owned components now (a control does this before its
    // widget goes, so children never outlive the widget that holds theirs).
    void DestroyComponents();

private:
    void RemoveOwned(TComponent* c);

    TComponent* m_owner = nullptr;
    std::vector<TComponent*> m_components;
    std::string m_name;
    int m_tag = 0;
    bool m_destroying = false;
};

// Runs `fn` for an event that arrived from the event loop: an exception that
// escapes it goes to Application().HandleException instead of into Qt.
void Guarded(const std::function<void()>& fn);

// Calls an event when it is assigned.
template <class Fn, class... Args>
void Fire(const Fn& event, Args&&... args)
{
    if (event)
        event(std::forward<Args>(args)...);
}

// Case-insensitive (ASCII) equality, used for names and page captions.
bool SameText(std::string_view a, std::string_view b);

} // namespace plat
