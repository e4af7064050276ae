// The tray item: a StatusNotifierItem on the session bus with its menu exported through
// dbusmenu. A left click (Activate) toggles the window; the menu has four items.
#pragma once

#include <gio/gio.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace korvane::desktop {

class Bandeja {
public:
    struct Acoes {
        std::function<void()> alternar;                       // left click
        std::function<void(std::string_view item)> menu;      // "abrir", "chave", "atualizar", "sair"
    };

    Bandeja() = default;
    ~Bandeja();
    Bandeja(const Bandeja&) = delete;
    Bandeja& operator=(const Bandeja&) = delete;

    // Exports the item and its menu on `conexao` and registers it with the tray host whenever a
    // StatusNotifierWatcher is (or later comes) on the bus.
    std::expected<void, std::string> criar(GDBusConnection* conexao, GdkPixbuf* icone, Acoes acoes);

    // The program is quitting: the item says it is passive, which tray hosts take as "hide it",
    // and takes no more clicks; it leaves the bus with the program.
    void retirar();

    // Whether a tray host shows items now: a StatusNotifierWatcher owns its name and reports a
    // registered host. Asked once at start, with a short time bound.
    static bool hospedeiro_presente(GDBusConnection* conexao);

    struct Interno;

private:
    GDBusConnection* conexao_ = nullptr;
    guint registro_ = 0;
    guint vigia_ = 0;
    GVariant* pixmaps_ = nullptr;
    void* servidor_menu_ = nullptr;
    Acoes acoes_;
    bool retirada_ = false;
};

}  // namespace korvane::desktop
