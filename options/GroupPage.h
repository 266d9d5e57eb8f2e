#pragma once
// One page group of the options window as an object of its own: its rows
// (walked by the four steps of options/PageBinding.h), the handlers its
// controls name in the layout, and its state. The window owns one of each
// and keeps the frame: page order, lazy loading, OK and Cancel, the
// remembered pages and the texts.
//
// UI thread only. A page is built before the layout loads (its handlers go
// into the layout's table) and touches controls only from its rows and
// handlers.

#include "options/PageBinding.h"
#include "platform/vcl/FormLoader.h"

#include <functional>
#include <string>
#include <utility>

class TOptionWin;

namespace opt {

class GroupPage {
public:
    explicit GroupPage(TOptionWin& win) : m_win(win) {}
    virtual ~GroupPage() = default;
    GroupPage(const GroupPage&) = delete;
    GroupPage& operator=(const GroupPage&) = delete;

    // The group's table; built once, after the layout loaded. The presets
    // page's table (flag kGroupPresets) joins the Video group's.
    virtual PageGroup Rows() = 0;
    // The handlers the layout names for this group's controls.
    virtual void AddHandlers(plat::HandlerTable& table) = 0;

protected:
    TOptionWin& Win() const { return m_win; }

    // A member of a page as the layout handler `name`.
    template <class P, class... A>
    static plat::HandlerTable::Entry On(std::string name, P* page, void (P::*member)(A...))
    {
        using Sig = std::function<void(A...)>;
        return plat::HandlerFn<Sig>(std::move(name), Sig([page, member](A... args) {
                                        (page->*member)(std::forward<A>(args)...);
                                    }));
    }

private:
    TOptionWin& m_win;
};

} // namespace opt
