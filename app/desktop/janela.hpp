// The window "main": a hidden, undecorated GTK window holding the web view that shows the page
// carried inside the program. Everything here runs on the GTK main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvane/app/camada/aplicacao.hpp"
#include "korvane/app/plataforma/pagina_embutida.hpp"
#include "tarefas_shell.hpp"

namespace korvane::desktop {

class JanelaPrincipal {
public:
    struct Ganchos {
        // A command from our own page; answers through `responder` exactly once, on any thread.
        std::function<void(app::Invocacao, app::Responder)> comando;
        // A user's click on an outside http(s) link: opened in the browser, never in the view.
        std::function<void(const std::string&)> abrir_externo;
        // Every show, after the window steps (the per-show task).
        std::function<void()> ao_mostrar;
    };

    JanelaPrincipal(std::span<const app::plataforma::ArquivoEmbutido> pagina, std::string ponte_js,
                    GdkPixbuf* icone, TarefasShell& tarefas, Ganchos ganchos);
    ~JanelaPrincipal();
    JanelaPrincipal(const JanelaPrincipal&) = delete;
    JanelaPrincipal& operator=(const JanelaPrincipal&) = delete;

    void mostrar();
    void esconder();
    void alternar();
    bool visivel() const;
    // Dispatches an event to the page's listeners; held back until the page has loaded.
    void emitir(const std::string& evento, const std::string& payload_json);

    GtkWindow* janela() const { return janela_; }

    struct Interno;

private:
    void ajustar();
    void dimensionar_escondida();
    void posicionar_hyprland();
    void entregar(const std::string& evento, const std::string& payload_json);
    // The page's background in its current colour set: asked of the page after it loads and at
    // every hide, and painted under the view and the window, so a show starts in that colour.
    void ler_fundo();
    void pintar_fundo(const GdkRGBA& cor);
    // Hides the tooltip on screen and keeps it away until the pointer reaches another element.
    void calar_dica();

    std::span<const app::plataforma::ArquivoEmbutido> pagina_;
    TarefasShell& tarefas_;
    Ganchos ganchos_;
    GtkWindow* janela_ = nullptr;
    WebKitWebView* vista_ = nullptr;
    WebKitUserContentManager* conteudo_ = nullptr;
    GtkCssProvider* fundo_css_ = nullptr;
    bool pagina_pronta_ = false;
    // No tooltip shows while set; cleared once the pointer has moved far enough from where it
    // first moved after the silencing.
    bool dica_calada_ = false;
    std::optional<std::pair<double, double>> dica_desde_;
    std::vector<std::pair<std::string, std::string>> eventos_retidos_;
    std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);

    friend struct Interno;
};

// Whether the session runs under the Hyprland compositor.
bool sob_hyprland();

}  // namespace korvane::desktop
