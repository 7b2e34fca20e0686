// The page around the game: what it shows while the game loads, where the
// browser cannot run it, and once the game has ended. The page's state is
// also written to <body data-state="…"> (loading, game, unsupported,
// failed, ended), which is what the end-to-end test waits on.
'use strict';

(() => {
    const canvas = document.getElementById('game');
    const panels = ['loading', 'unsupported', 'failed', 'ended'];

    function show(state) {
        for (const id of panels)
            document.getElementById(id).hidden = id !== state;
        document.body.dataset.state = state;
    }

    for (const button of document.querySelectorAll('button.again'))
        button.addEventListener('click', () => location.reload());

    // The game closes its title window from outside as the end of the
    // program; a page cannot end its process, so the game tells the page.
    window.addEventListener('quillaby-ended', () => show('ended'));

    // What the game tells of itself, said in the live region in Japanese and
    // English; the game's state is also the body's data-game, which the
    // end-to-end tests wait on.
    const news = document.getElementById('news');
    const said = {
        title: () => 'タイトル画面です。クリックするか、Enter キーかスペースキーを押すとゲームが始まります。'
            + ' The title: click it, or press Enter or Space, to start a game.',
        game: () => 'ゲームが始まりました。 A game has started.',
        over: (banner) => `ゲーム終了: ${banner} The game is over: ${banner}`,
    };
    window.addEventListener('quillaby-news', ({ detail: { what, text } }) => {
        document.body.dataset.game = what;
        news.textContent = said[what](text);
    });

    const progress = document.getElementById('progress');
    const status = document.getElementById('status');
    const megabytes = (bytes) => (bytes / 1e6).toFixed(1);

    function reportDownload(received, total) {
        if (total > 0) {
            progress.max = total;
            progress.value = received;
            status.textContent = `${megabytes(received)} / ${megabytes(total)} MB`;
        } else {
            status.textContent = `${megabytes(received)} MB`;
        }
    }

    function reportStarting() {
        progress.removeAttribute('value');
        status.textContent = '起動中… Starting…';
    }

    // Counts the bytes of the .wasm as they arrive, on a copy of the
    // response: the browser compiles the response itself, which keeps its
    // address, and with it the browser's cache of the compiled code for a
    // returning visitor. A compressed response gives no total in bytes of
    // the file, only of what is sent.
    async function countDownload(copy) {
        const encoded = copy.headers.has('Content-Encoding');
        const total = encoded ? 0 : Number(copy.headers.get('Content-Length')) || 0;
        let received = 0;
        const reader = copy.body.getReader();
        for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) {
            received += chunk.value.byteLength;
            reportDownload(received, total);
        }
        reportStarting();
    }

    const plainFetch = window.fetch.bind(window);
    window.fetch = async (resource, options) => {
        const response = await plainFetch(resource, options);
        if (String(resource).endsWith('.wasm') && response.ok && response.body) {
            // A download cut off fails the original as well, and the
            // loader reports that.
            countDownload(response.clone()).catch(() => {});
        }
        return response;
    };

    // Keeps the release for playing offline (service-worker.js). It is
    // registered once the game runs, when this visit has downloaded the files
    // the worker caches, so that it finds them in the browser's cache instead
    // of downloading them again. Browsers offer service workers to pages
    // served over HTTPS or from localhost only; elsewhere the page plays
    // online as before.
    function keepForOffline() {
        if (!('serviceWorker' in navigator))
            return;
        navigator.serviceWorker.register('service-worker.js').catch((error) => {
            console.warn(`the page will not play offline: ${error.message}`);
        });
    }

    // The canvas stays laid out under the panels from the start: Qt takes
    // its screen's size from the canvas when the game starts.
    let running = false;
    function showFailure(text) {
        document.getElementById('reason').textContent = String(text || '');
        document.getElementById('failed').classList.toggle('while-loading', !running);
        show('failed');
    }

    const loader = QtLoader({
        canvasElements: [canvas],
        showLoader() {},
        showCanvas() {
            running = true;
            show('game');
            keepForOffline();
        },
        showError: showFailure,
        showExit(crashed) {
            if (crashed)
                showFailure(loader.exitText);
            else
                show('ended');
        },
    });

    show('loading');
    if (!loader.webAssemblySupported)
        show('unsupported');
    else
        loader.loadEmscriptenModule('quillaby');
})();
