// The catalogue area: its calls and query keys. Keys begin with the cache names that the pages' events
// refresh ("products", "modifier-groups"); the records and reads the order-taking pages share are the
// shared catalogue module's.
import { api } from '../../api/client';
import { ingredientOptions, loadOverview } from '../../shared/inventory/api';
import {
  catalogueApi, PRODUCTS, type ModifierGroup, type Product, type Recipe, type RecipeItem,
} from '../../shared/products/api';

export {
  productKeys, type Category, type ModifierGroup, type Product, type Recipe, type RecipeItem,
} from '../../shared/products/api';

// The body of a product creation or full replacement; members left out take the server's defaults.
export type ProductInput = Partial<Omit<Product, 'id' | 'category_name' | 'station_name' | 'food_cost_pct' |
  'margin_pct' | 'qty_sold' | 'revenue'>> & { name: string; price: string };

export interface Station {
  id: string;
  name: string;
}

export const GROUPS = 'modifier-groups';

export const groupKeys = { all: [GROUPS] as const, list: () => [GROUPS, 'list'] as const };

// Topic patterns and the caches they refresh, page by page.
export const productEvents = {
  list: { topics: ['product.*', 'inventory.*'], caches: [PRODUCTS] },
  config: { topics: ['product.*'], caches: [PRODUCTS] },
  groups: { topics: ['product.*'], caches: [GROUPS, PRODUCTS] },
};

const enc = encodeURIComponent;

export const productsApi = {
  ...catalogueApi,
  stations: () => api.get<Station[]>('/products/stations'),
  create: (body: ProductInput, key: string) => api.post<Product>('/products', body, key),
  update: (id: string, body: ProductInput) => api.put<Product>(`/products/${enc(id)}`, body),
  recipe: (id: string) => api.get<Recipe>(`/products/${enc(id)}/recipe`),
  saveRecipe: (id: string, items: RecipeItem[]) => api.put<Recipe>(`/products/${enc(id)}/recipe`, { items }),
  groups: () => api.get<ModifierGroup[]>('/products/modifier-groups'),
  saveGroup: (body: unknown, key: string) => api.post<ModifierGroup>('/products/modifier-groups', body, key),
  // The ingredients a recipe line can name.
  ingredients: () => loadOverview().then((o) => ingredientOptions(o.rows)),
  deleteGroup: (id: string) => api.delete<void>(`/products/modifier-groups/${enc(id)}`),
};
