// Desktop ports that do nothing, for the command-layer tests that only need the service side.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <korvane/app/portas.hpp>

namespace korvane::teste {

struct EventosNulos final : app::Eventos {
    void emitir(std::string_view, std::string) override {}
};
struct JanelaNula final : app::Janela {
    void mostrar() override {}
    void esconder() override {}
};
struct AreaNula final : app::AreaTransferencia {
    std::optional<std::string> ler() override { return std::nullopt; }
    std::expected<void, std::string> escrever(std::string_view) override { return {}; }
};
struct AbridorNulo final : app::Abridor {
    std::expected<void, std::string> abrir_endereco(std::string_view) override { return {}; }
    std::expected<void, std::string> abrir_arquivo(const std::filesystem::path&) override { return {}; }
};
struct CaminhosNulos final : app::Caminhos {
    std::expected<std::filesystem::path, std::string> pasta_cache() override {
        return std::filesystem::temp_directory_path();
    }
};
// Runs the work at once, on whatever thread posts it.
struct LacoImediato final : app::LacoPrincipal {
    void no_thread_principal(std::function<void()> trabalho) override { trabalho(); }
};

}  // namespace korvane::teste
