// The credential store of the Linux desktop: the Secret Service (gnome-keyring, KeePassXC, ...)
// reached over the D-Bus session bus through libsecret.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/app/portas.hpp"

namespace korvane::app {

// One item per entry in the default collection (normally the "login" keyring), with the
// attributes service = "com.korvaneapp.desktop" and account = the entry name (plus libsecret's
// xdg:schema = "com.korvaneapp.desktop.Cofre"; all three are matched), labelled
// "Korvane Pluma (entry)". Items of other programs are never touched.
//
// Failures:
//  - the session bus or the Secret Service cannot be reached, the collection is locked and could
//    not be unlocked (no prompter, prompt dismissed), or the entry name is not a valid
//    UTF-8 text without NUL: Falha::abrir;
//  - the service refuses to write or delete the item: Falha::gravar.
// The description is libsecret's or the bus's own message (ours for a bad name and for a locked
// item that libsecret passes over in silence). There is no fallback of any kind:
// without a Secret Service nothing is stored.
//
// Threads: every call blocks (it may wait for the person to answer an unlock prompt) and must
// not run on the GTK main thread. Any worker thread may call it; see cofre_secret.cpp for what
// is relied upon. Calls from all instances are serialized.
class CofreSecret final : public Cofre {
public:
    // The "service" attribute of every item.
    static constexpr std::string_view servico = "com.korvaneapp.desktop";

    std::expected<std::optional<std::string>, Erro> ler(std::string_view entrada) override;
    std::expected<void, Erro> gravar(std::string_view entrada, std::string_view valor) override;
    std::expected<void, Erro> apagar(std::string_view entrada) override;
};

}  // namespace korvane::app
