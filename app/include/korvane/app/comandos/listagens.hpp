// The listings and notes: what the page lists (bookmarks and folders, the notes with their
// folders and files, bundles) and the opening of one note or one bundle. All run on workers.
#pragma once

#include <stop_token>

#include "korvane/app/camada/contexto.hpp"

namespace korvane::app {

Resultado cmd_carregar_tudo(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_links_da_pasta(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_carregar_notas(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_abrir_nota(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pacotes(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pacote(Contexto&, const Invocacao&, std::stop_token);

}  // namespace korvane::app
