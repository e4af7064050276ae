// The desktop ports of the command layer, on GTK and GIO.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "korvane/app/portas.hpp"

namespace korvane::desktop {

class JanelaPrincipal;

// From any thread: carried to the main thread by `laco` and handed to the page there.
class EventosGtk final : public app::Eventos {
public:
    EventosGtk(app::LacoPrincipal& laco, std::function<void(std::string, std::string)> entregar)
        : laco_(laco), entregar_(std::move(entregar)) {}
    void emitir(std::string_view evento, std::string payload_json) override;

private:
    app::LacoPrincipal& laco_;
    std::function<void(std::string, std::string)> entregar_;
};

// The show and hide of the shell (fit, place, focus, "janela-aberta"); main thread only.
class JanelaGtk final : public app::Janela {
public:
    JanelaGtk(std::function<void()> mostrar, std::function<void()> esconder)
        : mostrar_(std::move(mostrar)), esconder_(std::move(esconder)) {}
    void mostrar() override { mostrar_(); }
    void esconder() override { esconder_(); }

private:
    std::function<void()> mostrar_, esconder_;
};

// Reads through GTK's asynchronous request: the main loop never waits on the clipboard's owner.
class AreaTransferenciaGtk final : public app::AreaTransferencia {
public:
    void ler(AoLer pronto) override;
    std::expected<void, std::string> escrever(std::string_view texto) override;
};

class AbridorGio final : public app::Abridor {
public:
    std::expected<void, std::string> abrir_endereco(std::string_view endereco) override;
    std::expected<void, std::string> abrir_arquivo(const std::filesystem::path& caminho) override;
};

class CaminhosGlib final : public app::Caminhos {
public:
    std::expected<std::filesystem::path, std::string> pasta_cache() override;
    std::expected<std::filesystem::path, std::string> pasta_execucao() override;
};

}  // namespace korvane::desktop
