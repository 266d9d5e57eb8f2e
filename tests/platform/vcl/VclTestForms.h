#pragma once
// Shared pieces of the forms tests: a folder of small pictures and a form
// class whose handlers count their calls.
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"
#include "platform/vcl/TrayIcon.h"

#include "support/TestSupport.h"

#include <QColor>
#include <QImage>

#include <map>
#include <string>

namespace vcltest {

// Solid pictures: "red16.png" 16 x 16, "blue16.png" 16 x 16, "big.png" 20 x 20,
// and the image button's "def.png" (red), "over.png" (green), "down.png"
// (blue), "dis.png" (gray), 8 x 8 each.
class PictureFolder {
public:
    PictureFolder() : m_before(plat::PictureFolder())
    {
        Write("red16.png", 16, Qt::red);
        Write("blue16.png", 16, Qt::blue);
        Write("big.png", 20, Qt::yellow);
        Write("def.png", 8, Qt::red);
        Write("over.png", 8, Qt::green);
        Write("down.png", 8, Qt::blue);
        Write("dis.png", 8, Qt::gray);
        plat::SetPictureFolder(m_dir.str());
    }
    // The folder before goes back, so that later tests (shuffled) do not
    // look for the program's pictures in a removed folder.
    ~PictureFolder() { plat::SetPictureFolder(m_before); }
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;
    const testsupport::TempDir& Dir() const { return m_dir; }

private:
    std::string m_before;
    void Write(const char* name, int size, Qt::GlobalColor color)
    {
        QImage img(size, size, QImage::Format_RGB32);
        img.fill(color);
        img.save(QString::fromStdString(m_dir.file(name)));
    }
    testsupport::TempDir m_dir;
};

// A form whose handlers count calls by name, with the senders they saw.
class CountingForm : public plat::TForm {
public:
    explicit CountingForm(plat::TComponent* owner = nullptr, const std::string& windowClass = "TCOUNTINGFORM")
        : TForm(owner, windowClass)
    {
    }

    std::map<std::string, int> calls;
    plat::TObject* lastSender = nullptr;

    // Handler table entries for `names`, all of the notify kind, plus the
    // few other shapes the fixture uses.
    plat::HandlerTable Handlers(std::initializer_list<const char*> names)
    {
        plat::HandlerTable t;
        for (const char* n : names) {
            std::string name = n;
            t.Add(plat::HandlerFn<plat::TNotifyEvent>(name, [this, name](plat::TObject* s) {
                ++calls[name];
                lastSender = s;
            }));
        }
        t.Add(plat::HandlerFn<plat::TCloseQueryEvent>("FormCloseQuery", [this](plat::TObject*, bool& can) {
            ++calls["FormCloseQuery"];
            can = allowClose;
        }));
        t.Add(plat::HandlerFn<plat::TCloseEvent>("FormClose", [this](plat::TObject*, plat::TCloseAction& a) {
            ++calls["FormClose"];
            a = closeAction;
        }));
        t.Add(plat::HandlerFn<plat::TMouseEvent>("GridMouseUp", [this](plat::TObject* s, plat::TMouseButton, plat::TShiftState, int, int) {
            ++calls["GridMouseUp"];
            lastSender = s;
            if (auto* g = dynamic_cast<plat::TColorGrid*>(s))
                gridSeen = {g->ForegroundIndex(), g->BackgroundIndex()};
        }));
        t.Add(plat::HandlerFn<plat::TKeyPressEvent>("EditKeyPress", [this](plat::TObject*, char& key) {
            ++calls["EditKeyPress"];
            if (key == 13)
                key = 0;
        }));
        return t;
    }

    int Count(const std::string& name) const
    {
        auto it = calls.find(name);
        return it == calls.end() ? 0 : it->second;
    }

    bool allowClose = true;
    plat::TCloseAction closeAction = plat::caHide;
    std::pair<int, int> gridSeen{-1, -1};
};

} // namespace vcltest
