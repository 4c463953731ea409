// Finds, sets and clicks elements as the old document model's all.item(name, 0) found them: the
// first element in document order whose name or id equals the text. Takes one JSON argument and
// never evaluates it:
//   {op: "form", form: {names, pageHost, postHosts}, load}: "missing", "foreign", or the
//     document's identity (load, unless it had one already) when the page is at pageHost and
//     the named elements all belong to one form that posts to one of postHosts.
//   {op: "set", form, load, name, value} / {op: "click", form, load, name}: true once done, on
//     that form only, in the document of that identity only; the page is untouched otherwise.
// The isolated world's own built-ins are used by their prototypes: the page cannot replace them
// here, but a form's named controls shadow its properties (an input named "action") and so do
// the document's named elements.
(function (args) {
    const LoadKey = 'quillmereLoad';
    const getter = function (proto, name) { return Object.getOwnPropertyDescriptor(proto, name).get; };
    const elementsByTag = Document.prototype.getElementsByTagName;
    const hasAttribute = Element.prototype.hasAttribute;
    const getAttribute = Element.prototype.getAttribute;
    const idOf = getter(Element.prototype, 'id');
    const formAction = getter(HTMLFormElement.prototype, 'action');
    const fields = [HTMLInputElement, HTMLButtonElement, HTMLSelectElement, HTMLTextAreaElement];

    function item(name) {
        const all = elementsByTag.call(document, '*');
        for (let i = 0; i < all.length; ++i) {
            const el = all[i];
            if (idOf.call(el) === name || getAttribute.call(el, 'name') === name)
                return el;
        }
        return null;
    }

    function webAddressAt(address, hosts) {
        let url;
        try {
            url = new URL(address);
        } catch (e) {
            return false;
        }
        return (url.protocol === 'http:' || url.protocol === 'https:') && hosts.indexOf(url.hostname) >= 0;
    }

    // The form's owner of a field, or null: its own, not one a page's id or name pretends to be.
    function ownerOf(el) {
        for (const kind of fields)
            if (el instanceof kind) {
                const form = getter(kind.prototype, 'form').call(el);
                return form instanceof HTMLFormElement ? form : null;
            }
        return null;
    }

    // A submit button's formaction sends the form elsewhere than its action.
    function postsTo(el, hosts) {
        for (const kind of [HTMLInputElement, HTMLButtonElement])
            if (el instanceof kind && hasAttribute.call(el, 'formaction'))
                return webAddressAt(getter(kind.prototype, 'formAction').call(el), hosts);
        return true;
    }

    // "missing", "foreign", or the elements of the one form where the password may go.
    function serviceForm(form) {
        const els = form.names.map(item);
        if (els.indexOf(null) >= 0)
            return 'missing';
        // After every redirect and script navigation: where the page is now.
        if (!webAddressAt(location.href, [form.pageHost]))
            return 'foreign';
        const owner = ownerOf(els[0]);
        if (owner === null || !webAddressAt(formAction.call(owner), form.postHosts))
            return 'foreign';
        for (const el of els)
            if (ownerOf(el) !== owner || !postsTo(el, form.postHosts))
                return 'foreign';
        return els;
    }

    // The isolated world's global is the document's own: a new document starts without one.
    const stamped = Object.prototype.hasOwnProperty.call(globalThis, LoadKey);
    const els = serviceForm(args.form);
    if (args.op === 'form') {
        if (typeof els === 'string')
            return els;
        if (!stamped)
            globalThis[LoadKey] = args.load;
        return globalThis[LoadKey];
    }
    if (!stamped || globalThis[LoadKey] !== args.load || typeof els === 'string')
        return false;
    const el = els[args.form.names.indexOf(args.name)];
    if (el === undefined)
        return false;
    if (args.op === 'set') {
        el.value = args.value;
        el.dispatchEvent(new Event('input', { bubbles: true }));
        el.dispatchEvent(new Event('change', { bubbles: true }));
    } else if (args.op === 'click') {
        el.click();
    } else {
        return false;
    }
    return true;
})
