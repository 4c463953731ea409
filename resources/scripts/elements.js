// Finds, sets and clicks elements as the old document model's all.item(name, 0) found them: the
// first element in document order whose name or id equals the text. Takes one JSON argument
// {op: "find"|"set"|"click", names: [...], name, value} and never evaluates it.
(function (args) {
    function item(name) {
        const all = document.getElementsByTagName('*');
        for (let i = 0; i < all.length; ++i) {
            const el = all[i];
            if (el.id === name || el.getAttribute('name') === name)
                return el;
        }
        return null;
    }
    if (args.op === 'find')
        return args.names.filter(function (n) { return item(n) === null; });
    const el = item(args.name);
    if (el === null)
        return false;
    if (args.op === 'set') {
        el.value = args.value;
        el.dispatchEvent(new Event('input', { bubbles: true }));
        el.dispatchEvent(new Event('change', { bubbles: true }));
    } else if (args.op === 'click') {
        el.click();
    }
    return true;
})
