// The desktop ports of the command layer, on GTK and GIO.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "korvane/app/portas.hpp"

namespace korvane::desktop {

class JanelaPrincipal;

class LacoGtk final : public app::LacoPrincipal {
public:
    void no_thread_principal(std::function<void()> trabalho) override;
};

// From any thread: carried to the main thread and handed to the page there.
class EventosGtk final : public app::Eventos {
public:
    explicit EventosGtk(std::function<void(std::string, std::string)> entregar) : entregar_(std::move(entregar)) {}
    void emitir(std::string_view evento, std::string payload_json) override;

private:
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

class AreaTransferenciaGtk final : public app::AreaTransferencia {
public:
    std::optional<std::string> ler() override;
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
};

}  // namespace korvane::desktop
