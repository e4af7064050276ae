// Saving a site: the step that turns a link into a bookmark write to confirm.
//
// It only reads from the service (the bookmarks of the same site, the folder list) and fetches
// the page's title; the bookmark is created by the confirmed write. It runs in the task of the
// command that called it, which holds the connection for the whole step; the title fetch may
// take up to five seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/assistente/assistente.hpp"

namespace korvane {

// Pages of 100 bookmarks of the same site read for the duplicate warning and the folder
// choice. A link saved many times over still gets its warning; past 1,000 hits the rest are
// not looked at.
inline constexpr std::uint32_t PAGINAS_MESMO_SITE = 10;

// Saves the action's `url` or, when that is empty, the trimmed clipboard text (neither: the
// message "Copie um link e peça de novo."). The link is checked (http or https with a host, no
// white space), the title is the action's `titulo`, else the page's title, else the site's
// host; a saved bookmark with the same address (trailing "/" aside) gives the warning line.
// The folder is the action's `pasta` (a folder name or a word for no folder), else the folder
// of the first saved bookmark of the same site that has one, else none. This edition has no
// local model, so the model is never asked for a folder.
// Answers a Mensagem or a Confirmar of AdicionarLink; a failed service read is the error.
ResultadoAssistente<Passo> guardar_site(const ContextoConexao& conexao, const Acao& acao,
                                        const std::optional<std::string>& texto_copiado);

}  // namespace korvane
