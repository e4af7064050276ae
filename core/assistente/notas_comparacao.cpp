// Line-by-line comparison of an old and a new note text: the merge of a rewritten text over
// the old one, and the change summary of a note edit. Both walk the longest common
// subsequence of lines; above LIMITE_CELULAS_COMPARACAO they take linear fallbacks.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane/assistente/notas.hpp"
#include "korvane/texto/texto.hpp"

namespace korvane {

namespace {

enum class TipoPasso : std::uint8_t { mantida, removida, acrescentada };

struct PassoLinha {
    TipoPasso tipo;
    std::size_t indice;  // old line for mantida and removida, new line for acrescentada
};

// Lines the usual way: a carriage return before a line feed dropped, nothing after a final
// line feed.
std::vector<std::string_view> linhas_comuns(std::string_view texto) {
    std::vector<std::string_view> linhas;
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        std::size_t fim = texto.find('\n', inicio);
        if (fim == std::string_view::npos) {
            linhas.push_back(texto.substr(inicio));
            break;
        }
        std::string_view linha = texto.substr(inicio, fim - inicio);
        if (linha.ends_with('\r')) linha.remove_suffix(1);
        linhas.push_back(linha);
        inicio = fim + 1;
    }
    return linhas;
}

std::string_view sem_espaco_final(std::string_view linha) {
    auto fim = static_cast<std::int32_t>(linha.size());
    while (fim > 0) {
        std::int32_t pos = fim;
        UChar32 c = 0;
        U8_PREV(linha.data(), 0, pos, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        fim = pos;
    }
    return linha.substr(0, static_cast<std::size_t>(fim));
}

// Every line as a small number, equal lines (under the chosen equality) sharing one, so the
// table compares numbers.
struct Codigos {
    std::vector<std::uint32_t> velho;
    std::vector<std::uint32_t> novo;
};

Codigos codificar(const std::vector<std::string_view>& velho, const std::vector<std::string_view>& novo,
                  bool ignorar_espaco_final) {
    std::unordered_map<std::string_view, std::uint32_t> numeros;
    numeros.reserve(velho.size() + novo.size());
    const auto numero = [&](std::string_view linha) {
        if (ignorar_espaco_final) linha = sem_espaco_final(linha);
        return numeros.try_emplace(linha, static_cast<std::uint32_t>(numeros.size())).first->second;
    };
    Codigos codigos;
    codigos.velho.reserve(velho.size());
    codigos.novo.reserve(novo.size());
    for (const auto linha : velho) codigos.velho.push_back(numero(linha));
    for (const auto linha : novo) codigos.novo.push_back(numero(linha));
    return codigos;
}

bool cabe_na_tabela(std::size_t m, std::size_t n) {
    return m == 0 || n <= LIMITE_CELULAS_COMPARACAO / m;
}

// The steps of the longest common subsequence; on a tie a removal comes before an addition.
std::vector<PassoLinha> passos_pela_tabela(const Codigos& c) {
    const std::size_t m = c.velho.size();
    const std::size_t n = c.novo.size();
    const std::size_t largura = n + 1;
    std::vector<std::uint32_t> tabela((m + 1) * largura, 0);
    for (std::size_t i = m; i-- > 0;) {
        std::uint32_t* linha = &tabela[i * largura];
        const std::uint32_t* abaixo = &tabela[(i + 1) * largura];
        const std::uint32_t v = c.velho[i];
        for (std::size_t j = n; j-- > 0;)
            linha[j] = v == c.novo[j] ? abaixo[j + 1] + 1 : std::max(abaixo[j], linha[j + 1]);
    }
    const auto celula = [&](std::size_t i, std::size_t j) { return tabela[i * largura + j]; };
    std::vector<PassoLinha> passos;
    passos.reserve(m + n);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < m || j < n) {
        if (i < m && j < n && c.velho[i] == c.novo[j]) {
            passos.push_back({TipoPasso::mantida, i});
            ++i;
            ++j;
        } else if (i < m && (j == n || celula(i + 1, j) >= celula(i, j + 1))) {
            passos.push_back({TipoPasso::removida, i});
            ++i;
        } else {
            passos.push_back({TipoPasso::acrescentada, j});
            ++j;
        }
    }
    return passos;
}

// Linear fallback: the common head kept, then everything between the common head and the
// common tail removed and added; the tail gives no steps.
std::vector<PassoLinha> passos_pelas_pontas(const std::vector<std::string_view>& velho,
                                            const std::vector<std::string_view>& novo) {
    const std::size_t m = velho.size();
    const std::size_t n = novo.size();
    std::size_t cabeca = 0;
    while (cabeca < m && cabeca < n && velho[cabeca] == novo[cabeca]) ++cabeca;
    std::size_t cauda = 0;
    while (cauda < m - cabeca && cauda < n - cabeca && velho[m - 1 - cauda] == novo[n - 1 - cauda]) ++cauda;
    std::vector<PassoLinha> passos;
    passos.reserve(m + n - cabeca - 2 * cauda);
    for (std::size_t i = 0; i < cabeca; ++i) passos.push_back({TipoPasso::mantida, i});
    for (std::size_t i = cabeca; i < m - cauda; ++i) passos.push_back({TipoPasso::removida, i});
    for (std::size_t j = cabeca; j < n - cauda; ++j) passos.push_back({TipoPasso::acrescentada, j});
    return passos;
}

}  // namespace

std::string mesclar_linhas(std::string_view velho, std::string_view novo) {
    // Lines cut at every line feed: a carriage return stays, a final line feed leaves a last,
    // empty line.
    const auto linhas_velhas = cortar_em(velho, '\n');
    const auto linhas_novas = cortar_em(novo, '\n');
    if (!cabe_na_tabela(linhas_velhas.size(), linhas_novas.size())) return std::string(novo);

    const auto passos = passos_pela_tabela(codificar(linhas_velhas, linhas_novas, true));
    std::string saida;
    saida.reserve(std::max(velho.size(), novo.size()) + 1);
    bool primeira = true;
    for (const auto& passo : passos) {
        std::string_view linha;
        if (passo.tipo == TipoPasso::mantida)
            linha = linhas_velhas[passo.indice];
        else if (passo.tipo == TipoPasso::acrescentada)
            linha = linhas_novas[passo.indice];
        else
            continue;
        if (!primeira) saida.push_back('\n');
        primeira = false;
        saida.append(linha);
    }
    if (velho.ends_with('\n') && !novo.ends_with('\n') && !saida.ends_with('\n')) saida.push_back('\n');
    return saida;
}

std::string comparar_linhas(std::string_view velho, std::string_view novo, std::size_t limite) {
    const auto linhas_velhas = linhas_comuns(velho);
    const auto linhas_novas = linhas_comuns(novo);
    const auto passos = cabe_na_tabela(linhas_velhas.size(), linhas_novas.size())
                            ? passos_pela_tabela(codificar(linhas_velhas, linhas_novas, false))
                            : passos_pelas_pontas(linhas_velhas, linhas_novas);

    struct LinhaResumo {
        std::string texto;
        bool reticencias;
    };
    std::vector<LinhaResumo> resumo;
    bool depois_de_mantidas = false;
    for (const auto& passo : passos) {
        if (passo.tipo == TipoPasso::mantida) {
            depois_de_mantidas = true;
            continue;
        }
        if (depois_de_mantidas && !resumo.empty()) resumo.push_back({"…", true});
        depois_de_mantidas = false;
        if (passo.tipo == TipoPasso::removida)
            resumo.push_back({"− " + std::string(linhas_velhas[passo.indice]), false});
        else
            resumo.push_back({"+ " + std::string(linhas_novas[passo.indice]), false});
    }

    std::size_t mostradas = resumo.size();
    std::size_t restantes = 0;
    if (resumo.size() > limite) {
        mostradas = limite;
        restantes = static_cast<std::size_t>(std::count_if(resumo.begin() + static_cast<std::ptrdiff_t>(limite),
                                                           resumo.end(),
                                                           [](const LinhaResumo& l) { return !l.reticencias; }));
    }
    std::string saida;
    for (std::size_t k = 0; k < mostradas; ++k) {
        if (k > 0) saida.push_back('\n');
        saida += resumo[k].texto;
    }
    if (resumo.size() > limite) {
        if (!saida.empty()) saida.push_back('\n');
        saida += "… e mais " + std::to_string(restantes) + " linhas";
    }
    return saida;
}

}  // namespace korvane
