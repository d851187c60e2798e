'use strict';

// More of the demo company's page tree: a dashboard with many widget kinds, a nested operations branch, and
// pages the client must leave out (an inactive one with a child, a hidden one). Added to the store at start.

const pageSeed = require('./page_seed.json');

function extendPageTree(store) {
  const known = new Set(store.pages.map((p) => p.id));
  for (const page of pageSeed.pages) {
    if (!known.has(page.id)) store.pages.push(structuredClone(page));
  }
  for (const [pageId, widgets] of Object.entries(pageSeed.layouts)) {
    if (!store.content.layouts[pageId]) store.content.layouts[pageId] = structuredClone(widgets);
  }
}

module.exports = { extendPageTree };
