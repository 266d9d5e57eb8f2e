// The kinds the form loader knows from the start.
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/FormLoader.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"
#include "platform/vcl/TrayIcon.h"

#include <map>

namespace plat {

namespace {
// Builds a factory for T from a lambda without captures. No control is created here; each call of
// the factory makes a new T with the given owner and returns it as a TComponent pointer.
template <class T>
ComponentFactory Make()
{
    return [](TComponent* owner) -> TComponent* { return new T(owner); };
}
} // namespace

// Fills the map from class name to factory. The names are case-sensitive std::string keys, and
// assigning through operator[] replaces a factory already stored under the same name. T must be
// constructible from a TComponent pointer alone.
void RegisterBuiltInKinds(std::map<std::string, ComponentFactory>& k)
{
    k["TPanel"] = Make<TPanel>();
    k["TLabel"] = Make<TLabel>();
    k["TImage"] = Make<TImage>();
    k["TJImageBtn"] = Make<TJImageBtn>();
    k["TShape"] = Make<TShape>();
    k["TBevel"] = Make<TBevel>();
    k["TPaintBox"] = Make<TPaintBox>();
    k["TButton"] = Make<TButton>();
    k["TCheckBox"] = Make<TCheckBox>();
    k["TRadioButton"] = Make<TRadioButton>();
    k["TRadioGroup"] = Make<TRadioGroup>();
    k["TGroupBox"] = Make<TGroupBox>();
    k["TEdit"] = Make<TEdit>();
    k["TMemo"] = Make<TMemo>();
    k["TComboBox"] = Make<TComboBox>();
    k["TListBox"] = Make<TListBox>();
    k["TCheckListBox"] = Make<TCheckListBox>();
    k["TPageControl"] = Make<TPageControl>();
    k["TTabSheet"] = Make<TTabSheet>();
    k["TTabControl"] = Make<TTabControl>();
    k["TNotebook"] = Make<TNotebook>();
    k["TPage"] = Make<TPage>();
    k["TTrackBar"] = Make<TTrackBar>();
    k["TProgressBar"] = Make<TProgressBar>();
    k["TSpinEdit"] = Make<TSpinEdit>();
    // A second name for the same class: "TSpinEdit" and "TCSpinEdit" both create a TSpinEdit.
    k["TCSpinEdit"] = Make<TSpinEdit>();
    k["TListView"] = Make<TListView>();
    k["THotKey"] = Make<THotKey>();
    // Here the name and the class differ: the key is "TCColorGrid", the object a TColorGrid.
    k["TCColorGrid"] = Make<TColorGrid>();
    k["TPopupMenu"] = Make<TPopupMenu>();
    k["TMenuItem"] = Make<TMenuItem>();
    k["TTimer"] = Make<TTimer>();
    k["TTrayIcon"] = Make<TTrayIcon>();
    k["TImageList"] = Make<TImageList>();
}

} // namespace plat
