// Runs in the program's own script world: the page's replacements of document.links or of
// built-ins do not reach it. Returns every link's resolved address, in document order.
(function () {
    const links = document.links;
    const out = new Array(links.length);
    for (let i = 0; i < links.length; ++i)
        out[i] = String(links[i].href);
    return out;
})
