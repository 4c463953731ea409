// Runs in the program's own script world when a document of the program's own is ready. A
// picture shown alone (the banner) that has a 2x variant is drawn from it where the screen has
// twice the pixels or more, at its own size. variants: {picture's address: its 2x variant's}.
(function (variants) {
    const sharp = variants[location.href];
    if (!sharp || window.devicePixelRatio < 1.5 || document.images.length !== 1)
        return;
    document.images[0].srcset = sharp + ' 2x';
})
