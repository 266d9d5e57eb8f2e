#pragma once
// The form layout format and its loader.
//
// A layout is a tree of `object` blocks, one file per form class
// (forms/<Name>.form, compiled in, read with ReadFormResource):
//
//   // comment to the end of the line
//   object OptionWin: TForm                 the root is always a TForm
//     Caption = 'Options'                   string: 'text', '' for a quote,
//     ClientWidth = 640                       #13 for a character code,
//     BorderStyle = bsSingle                  parts joined with +
//     BorderIcons = [biSystemMenu]          set of identifiers
//     Color = $00CEF0ED                     number: decimal, -5, $hex or 0xhex
//     Font.Style = [fsBold]                 dotted names reach sub-properties
//     OnShow = FormShow                     event = handler name of the form class
//     PopupMenu = MainPopup                 reference to a component by name
//                                             (resolved after the whole tree)
//     object CapFpsGp: TRadioGroup          nested control, placed in its parent
//       Items = ('Custom' '6' '10')         list of values
//       Columns = 2
//       OnClick = CapFpsGpClick
//     end
//     object NoteAsfTypeV: TNotebook
//       object TPage                        a name may be left out
//         Caption = 'Uncompress'
//       end
//     end
//     object AutoOptionList: TListView
//       Columns = <                         collection of items
//         item Caption = 'Codec' Width = 120 end
//         item Caption = 'Size' Width = 100 Alignment = taRightJustify end
//       >
//     end
//     object MainPopup: TPopupMenu          menus nest TMenuItem objects;
//       object MpStart: TMenuItem             Caption '-' is a separator
//         Caption = 'Start'
//         ShortCut = 'F5'                   text in the class library's order, or a number
//         OnClick = OnStartClick
//       end
//     end
//     object FirstTimer: TTimer Interval = 20 Enabled = False OnTimer = FirstTimerTimer end
//   end
//
// Line breaks carry no meaning. Booleans are True / False. Pictures are file
// names relative to the picture folder (the program folder unless set).
// Every kind, property, handler and referenced component must be known: the
// first one that is not stops the load with a FormLoadError whose text is
// "<file>:<line>: <what>". A property given twice in one object, two
// components of one name and a component in a parent that cannot hold it
// are errors as well. Properties apply in file order (give Items before
// ItemIndex, Min/Max before Position).
//
// Everything here runs on the UI thread.
#include "platform/vcl/Component.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace plat {

class TForm;

// A failed load: the message names the file and line.
class FormLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A bad property value, thrown by setters; the loader adds file and line.
class PropError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PropItem; // one item of a collection

class PropValue {
public:
    enum class Type { Int, String, Ident, Set, List, Collection };

    static PropValue Int(std::int64_t v);
    static PropValue String(std::string v);
    static PropValue Ident(std::string v);
    static PropValue Set(std::vector<std::string> v);
    static PropValue List(std::vector<PropValue> v);
    static PropValue Collection(std::vector<PropItem> v);

    Type type() const { return m_type; }
    // Each accessor throws PropError when the value has another shape.
    std::int64_t AsInt() const;
    int AsInt32() const;
    bool AsBool() const;
    const std::string& AsString() const; // a quoted string
    const std::string& AsIdent() const;  // a bare identifier
    const std::vector<std::string>& AsSet() const;
    const std::vector<PropValue>& AsList() const;
    std::vector<std::string> AsStrings() const; // a list of strings (or one string)
    const std::vector<PropItem>& AsCollection() const;
    // A number (0x00BBGGRR) or a colour name such as clBlack, clBtnFace.
    std::int32_t AsColor() const;
    // An identifier out of `names`; the error lists the allowed ones.
    int AsEnum(const std::vector<std::pair<const char*, int>>& names) const;
    // A set whose members are out of `names`, or'ed together.
    int AsFlags(const std::vector<std::pair<const char*, int>>& names) const;

    std::string Describe() const; // for error texts

private:
    Type m_type = Type::Int;
    std::int64_t m_int = 0;
    std::string m_text;
    std::vector<std::string> m_set;
    std::vector<PropValue> m_list;
    std::shared_ptr<std::vector<PropItem>> m_items;
};

struct PropItem {
    struct Prop {
        std::string name;
        PropValue value;
        int line = 0;
    };
    std::vector<Prop> props;
    int line = 0;
};

// Handlers of one form class by name. An entry keeps a maker that binds the
// member function to a form instance; an event property asks for the
// handler with its own signature, so a handler of another shape is an error.
class HandlerTable {
public:
    struct Entry {
        std::string name;
        std::function<std::any(TForm&)> make; // a std::function<Sig>
        const std::type_info* type = nullptr; // typeid of that std::function
    };
    HandlerTable() = default;
    HandlerTable(std::initializer_list<Entry> entries);
    void Add(Entry e);
    const Entry* Find(std::string_view name) const;

    // For checking layouts without their form class: every handler name is
    // accepted, bound to a do-nothing handler, and remembered.
    static HandlerTable AcceptingAny();
    bool AcceptsAny() const { return m_acceptAny; }
    const std::vector<std::string>& NamesSeen() const { return m_seen; }
    void NoteSeen(const std::string& name) const { m_seen.push_back(name); }

private:
    std::vector<Entry> m_entries;
    bool m_acceptAny = false;
    mutable std::vector<std::string> m_seen;
};

// A member function of a form class as a handler.
template <class F, class... A>
HandlerTable::Entry Handler(std::string name, void (F::*member)(A...))
{
    using Sig = std::function<void(A...)>;
    HandlerTable::Entry e;
    e.name = std::move(name);
    e.type = &typeid(Sig);
    e.make = [member](TForm& form) -> std::any {
        F* self = static_cast<F*>(&form);
        return Sig([self, member](A... args) { (self->*member)(std::forward<A>(args)...); });
    };
    return e;
}

// A free function or lambda of a given event type as a handler (tests).
template <class Sig>
HandlerTable::Entry HandlerFn(std::string name, Sig fn)
{
    HandlerTable::Entry e;
    e.name = std::move(name);
    e.type = &typeid(Sig);
    e.make = [fn](TForm&) -> std::any { return fn; };
    return e;
}

// What a setter may ask of the load in progress.
class LoadContext {
public:
    LoadContext(TForm& form, const HandlerTable& handlers, std::string fileName);

    TForm& Form() const { return m_form; }
    const std::string& FileName() const { return m_fileName; }
    int Line() const { return m_line; }
    void SetLine(int line) { m_line = line; }

    // The handler a value names, with the event's own signature.
    template <class Sig>
    Sig Handler(const PropValue& value, const std::string& eventName)
    {
        const std::string& name = value.AsIdent();
        if (m_handlers.AcceptsAny()) {
            m_handlers.NoteSeen(name);
            return Sig([](auto&&...) {});
        }
        std::any made = MakeHandler(name, eventName, typeid(Sig));
        return std::any_cast<Sig>(made);
    }

    // Runs `fix` after the whole tree is built, with the component the value
    // names (by name, among the form's components). The referenced component
    // must exist and be a T.
    template <class T>
    void Reference(const PropValue& value, std::function<void(T*)> fix)
    {
        const std::string name = value.AsIdent();
        DeferReference(name, [name, fix](TComponent* c) {
            T* t = c ? dynamic_cast<T*>(c) : nullptr;
            if (!t && !c)
                throw PropError("no component '" + name + "'");
            if (!t)
                throw PropError("'" + name + "' is a " + c->ClassName() + ", not the kind this property takes");
            fix(t);
        });
    }

    // Runs `fn` after the whole tree is built (settings that need the
    // nested objects, such as a notebook's page).
    void Defer(std::function<void()> fn)
    {
        DeferReference(std::string(), [fn](TComponent*) { fn(); });
    }

    // The full path of a picture file the value names (relative names are
    // taken from PictureFolder()); the setter loads it and fails on its own.
    std::string PicturePath(const PropValue& value) const;

    // Used by the loader.
    void RunDeferred();

private:
    std::any MakeHandler(const std::string& name, const std::string& eventName, const std::type_info& type);
    void DeferReference(const std::string& name, std::function<void(TComponent*)> fix);

    struct Deferred {
        std::string name;
        int line;
        std::function<void(TComponent*)> fix;
    };
    TForm& m_form;
    const HandlerTable& m_handlers;
    std::string m_fileName;
    int m_line = 0;
    std::vector<Deferred> m_deferred;
};

// Makes a component of one kind, owned by `owner` (the form).
using ComponentFactory = std::function<TComponent*(TComponent* owner)>;

// The kinds the loader knows. The layer's own kinds are there from the
// start; a higher layer adds its controls (with SetProperty overrides) here.
void RegisterComponentKind(const std::string& kind, ComponentFactory factory);
bool IsComponentKind(const std::string& kind);
std::vector<std::string> ComponentKinds();

// Builds the layout `text` into `form`: the root object's properties go to
// the form itself, nested objects become components owned by the form.
// Throws FormLoadError. `fileName` is used in the messages only.
void LoadFormLayout(TForm& form, std::string_view text, const std::string& fileName, const HandlerTable& handlers);
// The same for a compiled-in layout (forms/<name>.form).
void LoadFormResource(TForm& form, const std::string& name, const HandlerTable& handlers);

// The first picture file a compiled-in layout names (a quoted '*.png') that
// is not under PictureFolder(), as a full path; "" when all are there. A form
// is checked with it before it is made, so that a missing skin is a clear
// start failure rather than a half-built window.
std::string FirstMissingPicture(const std::string& formName);
// The first of those pictures that is there but cannot be read as a
// picture (damaged), as a full path; "" when all read.
std::string FirstDamagedPicture(const std::string& formName);

// The folder picture file names are relative to (with a trailing '/');
// by default the folder of the executable.
void SetPictureFolder(const std::string& folder);
std::string PictureFolder();

} // namespace plat
